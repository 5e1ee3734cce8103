// From an offset in a section to a place in the source: by the file's stabs, failing that by its
// DWARF, and failing that by its own file symbols and line numbers.

#pragma once

#include "object-library/core/symbol.h"

namespace qiv {

// How far a section's line numbers were read by the last look-up, which the next may go on from.
struct coff_line_cursor {
  qiv_vma offset = 0;
  uint32_t next_entry = 0;
  const qiv_symbol* function = nullptr;
  uint32_t line_base = 0;  // the function's first line, from which its entries count
  uint32_t line = 0;
};

std::optional<qiv_source_position> coff_find_nearest_line(qiv_file& file, qiv_symbol_table symbols,
                                                          qiv_section& section, qiv_vma offset);
std::optional<qiv_source_position> coff_find_inliner_info(qiv_file& file);

}  // namespace qiv
