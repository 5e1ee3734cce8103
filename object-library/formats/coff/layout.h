// Where the contents of each section go in an output. The first contents that are written fix the
// layout; the tables behind them are placed when the file is closed.

#pragma once

#include "object-library/core/section.h"

namespace qiv {

// Numbers the sections, places their contents and pads their sizes.
bool coff_compute_section_file_positions(qiv_file& file);

bool coff_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                               qiv_file_offset offset);

// The size of the headers before the section headers, and of all of them.
qiv_size coff_leading_headers_size(const qiv_file& file);
uint64_t coff_headers_size(const qiv_file& file);

// The section ".lib" lists shared libraries. It has no address, and its load address counts them.
inline bool coff_is_library_list(const qiv_section& section) { return section.name == ".lib"; }

// A position is a 32-bit field of the file; one that does not fit fails with `file_too_big`.
[[nodiscard]] bool coff_check_position(qiv_file_offset position);

}  // namespace qiv
