// COFF line numbers. In memory they hang from the symbols of functions; in a file each section has
// a block of them, where every function's lines follow an entry that holds the function's index.

#pragma once

#include "object-library/formats/coff/symbol_records.h"

namespace qiv {

// Counts the line entries of an output's symbols into their sections, and returns the total.
uint64_t coff_count_linenumbers(qiv_file& file);

// While the symbols are written: gives a function's lines their output values, and the next room in
// their section's block.
void coff_place_function_lines(const qiv_file& file, qiv_coff_symbol& function,
                               uint32_t symbol_index);

[[nodiscard]] bool coff_write_linenumbers(qiv_file& file);

// Reads the block of each section of an input, and attaches the lines to the input's symbols.
[[nodiscard]] bool coff_read_linenumbers(qiv_file& file);

}  // namespace qiv
