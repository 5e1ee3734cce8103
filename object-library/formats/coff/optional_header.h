// The PE32 optional header, which follows the file header of an executable. Its first fields are
// kept twice: in the PE part as the file has them, and beside it with absolute addresses.

#pragma once

#include <array>
#include <string_view>

#include "object-library/core/types.h"
#include "utility-library/byte_writer.h"

namespace qiv {

inline constexpr uint16_t pe32_magic = 0x10b;
inline constexpr uint32_t pe_optional_header_size = 224;

enum pe_directory_index : uint8_t {
  pe_export_directory = 0,
  pe_import_directory = 1,
  pe_resource_directory = 2,
  pe_exception_directory = 3,
  pe_base_relocation_directory = 5,
  pe_debug_directory = 6,
  pe_tls_directory = 9,
  pe_import_address_directory = 12,
  pe_directory_count = 16,
};

struct pe_data_directory {
  qiv_vma address = 0;  // relative to the image base
  qiv_size size = 0;
};

struct pe_version {
  uint16_t major = 0;
  uint16_t minor = 0;
};

struct pe_optional_header {
  uint16_t magic = 0;
  uint8_t major_linker_version = 0;
  uint8_t minor_linker_version = 0;
  qiv_size code_size = 0;
  qiv_size initialized_data_size = 0;
  qiv_size uninitialized_data_size = 0;
  qiv_vma entry_point = 0;
  qiv_vma code_base = 0;
  qiv_vma data_base = 0;
  qiv_vma image_base = 0;
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  pe_version operating_system_version;
  pe_version image_version;
  pe_version subsystem_version;
  uint32_t reserved = 0;
  qiv_size image_size = 0;
  qiv_size headers_size = 0;
  uint32_t checksum = 0;
  uint16_t subsystem = 0;
  uint16_t dll_characteristics = 0;
  qiv_size stack_reserve = 0;
  qiv_size stack_commit = 0;
  qiv_size heap_reserve = 0;
  qiv_size heap_commit = 0;
  uint32_t loader_flags = 0;
  uint32_t directory_count = 0;
  std::array<pe_data_directory, pe_directory_count> directories;
};

struct coff_optional_header {
  uint16_t magic = 0;
  uint16_t version_stamp = 0;
  qiv_size text_size = 0;
  qiv_size data_size = 0;
  qiv_size bss_size = 0;
  qiv_vma entry = 0;
  qiv_vma text_start = 0;
  qiv_vma data_start = 0;
  pe_optional_header pe;
};

// Fields beyond the end of `bytes` read as zero. Too many directories are reported, set
// `bad_value` and read as none.
coff_optional_header pe_decode_optional_header(qiv_file& file, Bytes bytes);

// Takes the PE part from the file's own copy, after bringing that copy's sizes and directories in
// line with the sections.
void pe_encode_optional_header(qiv_file& file, const coff_optional_header& header,
                               util::ByteWriter& out);

// Makes a directory cover the section of that name, if the file has one with a virtual size.
void pe_find_data_directory_section(qiv_file& file, pe_optional_header& header,
                                    pe_directory_index index, std::string_view name);

}  // namespace qiv
