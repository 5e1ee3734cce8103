// Where the contents of each section go in an output. The first contents that are written fix the
// layout; the tables behind them are placed when the file is closed.

#pragma once

#include "object-library/core/section.h"

namespace qiv {

// Numbers the sections, places their contents and pads their sizes. Those of an image are first put
// in the order of their addresses.
bool coff_compute_section_file_positions(qiv_file& file);

// Places the relocations, the line numbers and the symbols, by the sections' counts.
[[nodiscard]] bool coff_place_tables(qiv_file& file, uint64_t line_count);

// The multiple that the sections of an image are padded to in the file. 1 for an object.
uint32_t coff_file_alignment(const qiv_file& file);

// An image has no header for an empty section.
bool coff_has_section_header(const qiv_file& file, const qiv_section& section);

// Where the symbols of an output section are written once its sections are numbered: in that
// section, or for one without a header in the nearest section before it that has one, or as
// absolute when none does. What a value counts from moves forward by the distance.
struct coff_symbol_home {
  int32_t section_number;
  qiv_vma distance;
};
coff_symbol_home coff_symbol_home_of(const qiv_file& file, const qiv_section& section);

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
