// The tables of an image refer to each other by address, so a reader must find the section first.

#pragma once

#include "object-library/formats/coff/private_data.h"

namespace qiv {

inline bool pe_section_contains_vma(const qiv_section& section, uint64_t address) {
  return address >= section.vma && address - section.vma < section.size;
}

// The first such section, or null.
inline qiv_section* pe_section_containing(qiv_file& file, uint64_t address) {
  return qiv_sections_find_if(
      file, [&](const qiv_section& section) { return pe_section_contains_vma(section, address); });
}

// Where a data directory lies.
struct pe_located_directory {
  qiv_vma address = 0;  // with the image base
  qiv_size size = 0;
  qiv_section* section = nullptr;  // the one that holds its first byte, if any does

  qiv_size offset() const { return address - section->vma; }
  bool has_contents() const {
    return section != nullptr && section->flags.has(QIV_SECTION_HAS_CONTENTS);
  }
  bool fits_section() const { return util::range_fits(offset(), size, section->size); }
};

inline pe_located_directory pe_locate_directory(qiv_file& file, pe_directory_index index) {
  const pe_data_directory& directory = pe_data(file).optional_header.directories[index];
  const qiv_vma address = directory.address + pe_image_base(file);
  return {address, directory.size, pe_section_containing(file, address)};
}

}  // namespace qiv
