// Writes the symbol table of an output and the string table behind it. Both are built in memory,
// and each goes out in one piece. Equal strings are stored twice.

#pragma once

#include <optional>

#include "object-library/core/memory.h"
#include "object-library/formats/coff/symbol_records.h"

namespace qiv {

// The tables so far.
struct coff_symbol_output {
  qiv_buffer entries;
  uint32_t written = 0;  // the index of the next entry
  qiv_buffer strings;    // without the size that starts the table
  qiv_size debug_strings_size = 0;
};

// Adds a symbol that has no native form. Its index, like that of every symbol written, is left in
// its `client_index`; a symbol that is left out loses its name.
[[nodiscard]] bool coff_write_alien_symbol(qiv_file& file, qiv_symbol& symbol,
                                           coff_symbol_output& output);

// After `coff_renumber_symbols` and `coff_mangle_symbols`. The result has an element for each entry
// written: the symbol, or null for an auxiliary entry.
std::optional<std::span<const qiv_symbol*>> coff_write_symbols(qiv_file& file);

}  // namespace qiv
