// The records of a COFF file other than its symbols, decoded: the file header, section headers,
// relocations and line numbers. Counts are wider than in the file, so an encoder sees an overflow.

#pragma once

#include <array>

#include "object-library/formats/coff/symbol_entries.h"
#include "utility-library/flag_set.h"

namespace qiv {

inline constexpr uint16_t coff_machine_i386 = 0x014c;

using coff_file_flags = util::FlagSet<struct coff_file_header, uint16_t>;

inline constexpr coff_file_flags IMAGE_FILE_RELOCS_STRIPPED{0x0001};
inline constexpr coff_file_flags IMAGE_FILE_EXECUTABLE_IMAGE{0x0002};
inline constexpr coff_file_flags IMAGE_FILE_LINE_NUMS_STRIPPED{0x0004};
inline constexpr coff_file_flags IMAGE_FILE_LOCAL_SYMS_STRIPPED{0x0008};
inline constexpr coff_file_flags IMAGE_FILE_LARGE_ADDRESS_AWARE{0x0020};
inline constexpr coff_file_flags IMAGE_FILE_32BIT_MACHINE{0x0100};
inline constexpr coff_file_flags IMAGE_FILE_DEBUG_STRIPPED{0x0200};
inline constexpr coff_file_flags IMAGE_FILE_DLL{0x2000};

// The program at the start of an image. This one prints that it cannot be run in DOS mode.
using pe_dos_stub = std::array<uint8_t, 64>;
inline constexpr pe_dos_stub pe_default_dos_stub = {
    0x0e, 0x1f, 0xba, 0x0e, 0x00, 0xb4, 0x09, 0xcd, 0x21, 0xb8, 0x01, 0x4c, 0xcd, 0x21, 0x54,
    0x68, 0x69, 0x73, 0x20, 0x70, 0x72, 0x6f, 0x67, 0x72, 0x61, 0x6d, 0x20, 0x63, 0x61, 0x6e,
    0x6e, 0x6f, 0x74, 0x20, 0x62, 0x65, 0x20, 0x72, 0x75, 0x6e, 0x20, 0x69, 0x6e, 0x20, 0x44,
    0x4f, 0x53, 0x20, 0x6d, 0x6f, 0x64, 0x65, 0x2e, 0x0d, 0x0d, 0x0a, 0x24};

inline constexpr uint16_t pe_dos_signature = 0x5a4d;  // "MZ"
inline constexpr uint32_t pe_signature = 0x4550;      // "PE" and two zero bytes

// The DOS header ends with the position of the signature. In our images that follows the stub.
inline constexpr uint32_t pe_dos_header_size = 64;
inline constexpr uint32_t pe_signature_position_field = 60;
inline constexpr uint32_t pe_signature_position = pe_dos_header_size + sizeof(pe_dos_stub);

// Marks a slot of an import table that holds an ordinal, and not the address of a name.
inline constexpr uint32_t pe_import_by_ordinal = 0x80000000;

struct coff_file_header {
  pe_dos_stub dos_stub = pe_default_dos_stub;  // only an image stores one
  uint16_t machine = 0;
  uint32_t section_count = 0;
  uint32_t time_stamp = 0;
  uint32_t symbols_pos = 0;
  uint32_t symbol_count = 0;  // auxiliary entries included
  uint16_t optional_header_size = 0;
  coff_file_flags flags;
};

using pe_characteristics = util::FlagSet<struct coff_section_header>;

inline constexpr pe_characteristics STYP_DSECT{0x1};
inline constexpr pe_characteristics STYP_NOLOAD{0x2};
inline constexpr pe_characteristics STYP_GROUP{0x4};
inline constexpr pe_characteristics STYP_COPY{0x10};
inline constexpr pe_characteristics IMAGE_SCN_CNT_CODE{0x20};
inline constexpr pe_characteristics IMAGE_SCN_CNT_INITIALIZED_DATA{0x40};
inline constexpr pe_characteristics IMAGE_SCN_CNT_UNINITIALIZED_DATA{0x80};
inline constexpr pe_characteristics IMAGE_SCN_LNK_OTHER{0x100};
inline constexpr pe_characteristics IMAGE_SCN_LNK_INFO{0x200};
inline constexpr pe_characteristics STYP_OVER{0x400};
inline constexpr pe_characteristics IMAGE_SCN_LNK_REMOVE{0x800};
inline constexpr pe_characteristics IMAGE_SCN_LNK_COMDAT{0x1000};
inline constexpr pe_characteristics IMAGE_SCN_ALIGN_MASK{0x00f00000};  // the power plus one
inline constexpr pe_characteristics IMAGE_SCN_LNK_NRELOC_OVFL{0x01000000};
inline constexpr pe_characteristics IMAGE_SCN_MEM_DISCARDABLE{0x02000000};
inline constexpr pe_characteristics IMAGE_SCN_MEM_NOT_CACHED{0x04000000};
inline constexpr pe_characteristics IMAGE_SCN_MEM_NOT_PAGED{0x08000000};
inline constexpr pe_characteristics IMAGE_SCN_MEM_SHARED{0x10000000};
inline constexpr pe_characteristics IMAGE_SCN_MEM_EXECUTE{0x20000000};
inline constexpr pe_characteristics IMAGE_SCN_MEM_READ{0x40000000};
inline constexpr pe_characteristics IMAGE_SCN_MEM_WRITE{0x80000000};

struct coff_section_header {
  coff_name_field name{};  // or "/" and a decimal offset into the string table
  qiv_size virtual_size = 0;
  qiv_vma address = 0;  // with the image base
  qiv_size size = 0;
  uint32_t contents_pos = 0;
  uint32_t relocs_pos = 0;
  uint32_t lines_pos = 0;
  uint32_t reloc_count = 0;
  uint32_t line_count = 0;
  pe_characteristics characteristics;
  bool keeps_characteristics = false;  // as they were read, without the rules of known names
};

// From this many relocations on, a section's header does not hold their count. The address of an
// extra first entry does, and counts that entry too.
inline constexpr uint32_t coff_reloc_count_overflow = 0xffff;

// In place of a symbol's index, for the symbol of the absolute section.
inline constexpr int32_t coff_absolute_symbol_index = -1;

struct coff_reloc_entry {
  qiv_vma address = 0;  // of the field, with the section's address
  int32_t symbol_index = 0;
  uint16_t type = 0;
};

struct coff_line_number {
  uint32_t where = 0;  // an address; for line 0, the index of the function's symbol
  uint16_t line = 0;
};

// The string table begins with its own size, so no string has a lower offset.
inline constexpr uint32_t coff_string_table_header_size = 4;

}  // namespace qiv
