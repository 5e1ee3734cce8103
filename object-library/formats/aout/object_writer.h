// Writes an a.out file. The first contents fix the layout and go straight to their place; the
// header and the tables follow when the file is closed.

#pragma once

#include "object-library/core/target.h"

namespace qiv {

// Chooses the magic number by the file's flags, and places the sections. It does so only once.
bool i386_aout_emx_32_adjust_sizes_and_vmas(qiv_file& file);

// Whether a fourth section can pass for a part of the text: constants in the gap before the data.
bool aout_section_merges_with_text(const qiv_file& file, const qiv_section& section);

// Reports that the format has no place for the section.
Failure aout_refuse_section(const qiv_file& file, const qiv_section& section);

bool i386_aout_emx_32_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                           qiv_file_offset offset);
bool i386_aout_emx_32_write_object_contents(qiv_file& file);
qiv_size i386_aout_emx_32_sizeof_headers(qiv_file& file, qiv_link_context& context);

}  // namespace qiv
