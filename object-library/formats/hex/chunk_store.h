// The bytes that a text format is to write. Its records come in the order of their addresses, and
// their form depends on the highest, so all contents are collected until the file is closed.

#pragma once

#include <map>

#include "object-library/core/file.h"

namespace qiv {

// The `format_data` of a file, or its base.
struct chunk_store : qiv_format_data {
  std::multimap<qiv_vma, Bytes> chunks;  // by load address; the bytes are in the file's pool
};

inline chunk_store& chunk_store_of(const qiv_file& file) {
  return *static_cast<chunk_store*>(file.format_data);
}

// Whether the section is a part of the memory image.
inline bool is_loadable(const qiv_section& section) {
  return section.flags.has_all(QIV_SECTION_ALLOC | QIV_SECTION_LOAD);
}

// Keeps a copy of the bytes of a loadable section, and ignores any other.
bool chunk_store_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                      qiv_file_offset offset);

// Removes and returns the bytes for one record: the first `limit`, or all that are left.
Bytes take_piece(Bytes& bytes, size_t limit);

}  // namespace qiv
