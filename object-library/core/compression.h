// Debug sections that are stored compressed: the letters "ZLIB", the expanded size as a big-endian
// 64-bit number, then one or more zlib streams. A section's `compress_status` tells whether a read
// has to expand it, and its `size` is always that of the bytes a client gets.

#pragma once

#include <optional>

#include "object-library/core/memory.h"

namespace qiv {

inline constexpr qiv_size qiv_zlib_header_size = 12;

// For a client that compresses by itself. Writes the header for the section's present size, and
// drops the section's alignment. The file must have `QIV_FILE_COMPRESS`.
void qiv_update_compression_header(qiv_file& file, MutableBytes header, qiv_section& section);

struct qiv_compression_header {
  uint64_t uncompressed_size = 0;
  uint32_t alignment_power = 0;
};

// The header, if the stored bytes begin with one.
std::optional<qiv_compression_header> qiv_is_section_compressed_with_header(qiv_file& file,
                                                                            qiv_section& section);
bool qiv_is_section_compressed(qiv_file& file, qiv_section& section);

// Gives a compressed section of an input its expanded size; reads then expand it.
bool qiv_init_section_decompress_status(qiv_file& file, qiv_section& section);

// Reads a section of an input and compresses it in memory.
bool qiv_init_section_compress_status(qiv_file& file, qiv_section& section);

// Gives a section of an output its contents, compressed.
bool qiv_compress_section(qiv_file& file, qiv_section& section, Bytes contents);

// Leaves the section's contents in memory, in whichever form is smaller; `contents` is in the form
// that the file stores. The result is 0 after a failure.
qiv_size qiv_compress_section_contents(qiv_file& file, qiv_section& section, Bytes contents);

// All of the contents, expanded if need be, into a buffer of at least `qiv_section_limit` bytes.
// `qiv_malloc_and_get_section` makes the buffer too.
[[nodiscard]] bool qiv_get_full_section_contents(qiv_file& file, qiv_section& section,
                                                 MutableBytes buffer);

// Makes the given bytes, which are not copied, the section's expanded contents.
void qiv_cache_section_contents(qiv_section& section, MutableBytes contents);

// True when the streams fill `output` exactly.
bool decompress_contents(Bytes streams, MutableBytes output);

}  // namespace qiv
