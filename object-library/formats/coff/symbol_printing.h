// Shows a COFF symbol to a client that lists symbols. The fullest style shows its native entries.

#pragma once

#include <cstdio>

#include "object-library/formats/coff/symbol_records.h"

namespace qiv {

void coff_print_symbol(qiv_file& file, std::FILE* stream, qiv_symbol& symbol,
                       qiv_print_style style);

// The i386 formats have no auxiliary entries of their own, so this one prints nothing.
bool coff_print_aux(qiv_file& file, std::FILE* stream, const coff_native_entry& symbol,
                    const coff_native_entry& aux);

qiv_symbol_information coff_get_symbol_info(qiv_file& file, qiv_symbol& symbol);

}  // namespace qiv
