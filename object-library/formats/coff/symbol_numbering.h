// Settles the symbol table of an output before it is written: the order of the symbols, the index
// of every entry, and the values that depend on those. Exactly the entries that will be written are
// numbered.

#pragma once

#include <optional>

#include "object-library/formats/coff/symbol_records.h"

namespace qiv {

// Replaces the file's symbol vector by a sorted one: locals and functions, other definitions, then
// undefined symbols. Returns where the last group starts.
std::optional<uint32_t> coff_renumber_symbols(qiv_file& file);

// Turns the pointers between native entries into indexes.
void coff_mangle_symbols(qiv_file& file);

// The section that stands for `section` in the output: itself, unless it was given another.
qiv_section& coff_output_section(qiv_section& section);

// An entry with the value and the section number that the symbol has in `file`.
coff_symbol_entry coff_place_symbol(const qiv_file& file, const qiv_symbol& symbol);

// Whether the symbol is left out because its section is.
bool coff_is_discarded_symbol(const qiv_file& file, const qiv_symbol& symbol);

// The entry, without its name, for a symbol that has no native form. Nothing when it is left out.
std::optional<coff_symbol_entry> coff_alien_symbol_entry(const qiv_file& file,
                                                         const qiv_symbol& symbol);

inline coff_storage_class coff_weak_class(bool is_pe) {
  return is_pe ? coff_storage_class::weak_external : coff_storage_class::plain_weak_external;
}

}  // namespace qiv
