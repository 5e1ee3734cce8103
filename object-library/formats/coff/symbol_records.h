// The symbols of a COFF file. Beside what every format has, a symbol may carry its native entries,
// the slots that it fills in the symbol table. Entries refer to each other by pointer for as long
// as their order is open; the writer turns the pointers into indexes.

#pragma once

#include <span>

#include "object-library/core/symbol.h"
#include "object-library/formats/coff/symbol_entries.h"

namespace qiv {

// A symbol's entries lie side by side: its symbol entry, then `aux_count` auxiliary entries.
struct coff_native_entry {
  constexpr coff_native_entry() : aux() {}
  constexpr explicit coff_native_entry(const coff_symbol_entry& entry)
      : symbol(entry), is_symbol(true) {}

  union {
    coff_symbol_entry symbol;  // when `is_symbol`
    coff_aux_entry aux;
  };
  uint32_t output_index = 0;  // its place in the table that is written
  bool is_symbol = false;
  bool value_is_line_index = false;  // the value counts line entries of the symbol's section

  // The entry whose index belongs in a symbol entry's value, or in an auxiliary entry's first word
  // (the tag index, or the length).
  const coff_native_entry* index_target = nullptr;
  // The entry whose index belongs in an auxiliary entry's end index.
  const coff_native_entry* end_target = nullptr;

  // Of a symbol entry.
  std::span<coff_native_entry> aux_entries() { return {this + 1, symbol.aux_count}; }
  std::span<const coff_native_entry> aux_entries() const { return {this + 1, symbol.aux_count}; }
};

// A function's lines: an entry of line 0 that stands for the function, an entry for each line, and
// the next entry of line 0.
struct qiv_line_entry {
  uint32_t line = 0;
  uint32_t where = 0;  // the offset in the section; in a written first entry, the symbol's index
  qiv_symbol* function = nullptr;  // in a first entry that was read
};

struct qiv_coff_symbol : qiv_symbol {
  bool lines_done = false;  // the line entries hold their output values
  coff_native_entry* native_entries = nullptr;
  qiv_line_entry* line_entries = nullptr;
};

// Null when the symbol's owner is not a COFF file.
qiv_coff_symbol* coff_symbol_from(qiv_symbol& symbol);

// Null when it is not a COFF symbol, or has no native form.
coff_native_entry* coff_native_entries_of(qiv_symbol& symbol);

// The function's own entry and its lines, without the entry that ends them.
std::span<qiv_line_entry> coff_function_lines(qiv_line_entry* first);

// The symbol has no native entries.
qiv_symbol* coff_make_empty_symbol(qiv_file& file);

// Gives the symbol `count` entries from the file's pool, of which `entry` is the first.
bool coff_make_native_entries(qiv_file& file, qiv_coff_symbol& symbol,
                              const coff_symbol_entry& entry, size_t count);

// An absolute debugging symbol with a symbol entry, and room for nine auxiliary entries.
qiv_symbol* coff_make_debug_symbol(qiv_file& file);

// Makes the symbol's native entry, if it has none.
bool coff_set_symbol_class(qiv_file& file, qiv_symbol& symbol, coff_storage_class storage_class);

qiv_line_entry* coff_get_lineno(qiv_file& file, qiv_symbol& symbol);

bool coff_is_local_label_name(const qiv_file& file, std::string_view name);
bool coff_i386_is_local_label_name(const qiv_file& file, std::string_view name);

}  // namespace qiv
