// Finds the source line of an address from the stabs, which in a.out lie among the symbols.

#pragma once

#include "object-library/core/target.h"

namespace qiv {

// The names last until the next call for the file.
std::optional<qiv_source_position> i386_aout_emx_32_find_nearest_line(qiv_file& file,
                                                                      qiv_symbol_table symbols,
                                                                      qiv_section& section,
                                                                      qiv_vma offset);

}  // namespace qiv
