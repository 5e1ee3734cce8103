// ELF's own header for a compressed section, which takes the place of the "ZLIB" one, and the
// conversion of sections whose layout differs between 32-bit and 64-bit files. For a file of any
// other family there is no such header, and nothing to convert.

#pragma once

#include "object-library/core/compression.h"

namespace qiv {

// The size of the section's header or, without a section, of those that the file will be given.
// 0 stands for the "ZLIB" form.
qiv_size qiv_get_compression_header_size(const qiv_file& file, const qiv_section* section);

std::optional<qiv_compression_header> qiv_check_compression_header(const qiv_file& file,
                                                                   Bytes header,
                                                                   const qiv_section& section);

// Marks the section as having ELF's header or not, as the file asks. In the first case it also
// writes the header, and returns true.
bool elf_update_compression_header(const qiv_file& file, MutableBytes header, qiv_section& section);

qiv_size qiv_convert_section_size(const qiv_file& input, const qiv_section& section,
                                  const qiv_file& output, qiv_size size);
bool qiv_convert_section_contents(const qiv_file& input, const qiv_section& section,
                                  const qiv_file& output, qiv_buffer& contents);

}  // namespace qiv
