// The little that the library knows of ELF. It has no ELF target of its own; one that is added
// derives its records from these, and then has program properties and compression headers.

#pragma once

#include <map>

#include "object-library/core/target.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"

namespace qiv {

enum class elf_property_kind : uint32_t {
  unknown = 0,
  ignored = 1,
  corrupt = 2,
  removed = 3,
  number = 4
};

struct elf_property {
  uint32_t type = 0;
  uint32_t data_size = 0;
  uint64_t value = 0;
  elf_property_kind kind = elf_property_kind::unknown;
};

using elf_property_list = std::map<uint32_t, elf_property>;  // by type

struct elf_file_data : qiv_format_data {
  elf_property_list properties;
  bool has_no_copy_on_protected = false;
};

struct elf_section_data : qiv_section_format_data {
  bool is_compressed = false;  // its contents begin with a compression header
};

struct elf_backend : qiv_backend_data {
  bool is_64_bit = false;

  // For the processor's own properties; either may be null. The second is given null for a property
  // that one side lacks, and tells whether `kept` changed or, if that is null, `other` is to be
  // kept.
  elf_property_kind (*parse_property)(qiv_file&, uint32_t type, Bytes data) = nullptr;
  bool (*merge_properties)(qiv_link_context&, qiv_file&, elf_property* kept,
                           elf_property* other) = nullptr;
};

inline bool is_elf(const qiv_file& file) { return file.target->flavour == qiv_flavour::elf; }

inline elf_file_data& elf_data(const qiv_file& file) {
  return static_cast<elf_file_data&>(*file.format_data);
}

inline elf_section_data& elf_section_data_of(const qiv_section& section) {
  return static_cast<elf_section_data&>(*section.format_data);
}

inline const elf_backend& elf_backend_of(const qiv_file& file) {
  return static_cast<const elf_backend&>(*file.target->backend_data);
}

// Also the alignment of notes and headers.
inline uint32_t elf_address_size(const qiv_file& file) {
  return elf_backend_of(file).is_64_bit ? 8 : 4;
}

inline uint64_t elf_read_number(const qiv_file& file, util::ByteReader& in, size_t size) {
  return file.target->header_byteorder == qiv_endian::big ? in.big_endian(size)
                                                          : in.little_endian(size);
}

inline void elf_write_number(const qiv_file& file, util::ByteWriter& out, size_t size,
                             uint64_t value) {
  file.target->header_byteorder == qiv_endian::big ? out.big_endian(size, value)
                                                   : out.little_endian(size, value);
}

}  // namespace qiv
