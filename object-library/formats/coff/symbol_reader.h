// The symbols of an input as the library presents them. The storage class decides what each is.

#pragma once

#include "object-library/formats/coff/backend.h"

namespace qiv {

// What the entry means to a linker. The value of a section symbol is cleared.
coff_symbol_kind coff_classify_symbol(qiv_file& file, coff_symbol_entry& symbol);

// Builds the file's symbols, with their line numbers, unless it has them.
bool coff_read_symbol_table(qiv_file& file);

qiv_count coff_get_symtab_upper_bound(qiv_file& file);
qiv_count coff_canonicalize_symtab(qiv_file& file, std::span<qiv_symbol*> symbols);

}  // namespace qiv
