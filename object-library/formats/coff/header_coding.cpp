// File headers, section headers, relocations and line numbers, to and from their bytes.

#include <algorithm>
#include <ctime>

#include "object-library/formats/coff/link_settings.h"
#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/record_coding.h"

namespace qiv {
namespace {

constexpr uint32_t largest_short_count = 0xffff;

// A big object begins like an object for no machine with more sections than there can be.
constexpr std::array<uint8_t, 6> bigobj_signatures_and_version = {0, 0, 0xff, 0xff, 2, 0};
constexpr std::array<uint8_t, 16> bigobj_class_identifier = {
    0xc7, 0xa1, 0xba, 0xd1, 0xee, 0xba, 0xa9, 0x4b, 0xaf, 0x20, 0xfa, 0xf6, 0x6a, 0xa4, 0xdc, 0xb8};
constexpr size_t bigobj_unused_size = 16;
constexpr uint16_t unacceptable_optional_header_size = 0xffff;

// The DOS header up to the offset of the PE signature. Words that are not listed are zero.
constexpr std::array<uint16_t, 30> dos_header_words = {
    pe_dos_signature,
    0x90,    // bytes on the last page
    3,       // pages
    0,       // relocations
    4,       // paragraphs of header
    0,       // fewest extra paragraphs
    0xffff,  // most extra paragraphs
    0,       // SS
    0xb8,    // SP
    0,       // checksum
    0,       // IP
    0,       // CS
    0x40,    // position of the relocations
};

struct known_section {
  std::string_view name;
  pe_characteristics required;
};

constexpr pe_characteristics constant_data = IMAGE_SCN_MEM_READ | IMAGE_SCN_CNT_INITIALIZED_DATA;
constexpr pe_characteristics aligned_to_8_bytes{0x00400000};

constexpr known_section pe_known_sections[] = {
    {".arch", constant_data | IMAGE_SCN_MEM_DISCARDABLE | aligned_to_8_bytes},
    {".bss", IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE | IMAGE_SCN_CNT_UNINITIALIZED_DATA},
    {".data", constant_data | IMAGE_SCN_MEM_WRITE},
    {".edata", constant_data},
    {".idata", constant_data | IMAGE_SCN_MEM_WRITE},
    {".pdata", constant_data},
    {".rdata", constant_data},
    {".reloc", constant_data | IMAGE_SCN_MEM_DISCARDABLE},
    {".rsrc", constant_data | IMAGE_SCN_MEM_WRITE},
    {".text", IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE},
    {".tls", constant_data | IMAGE_SCN_MEM_WRITE},
    {".xdata", constant_data},
};

pe_characteristics with_required_characteristics(const qiv_file& file, std::string_view name,
                                                 pe_characteristics characteristics) {
  for (const known_section& known : pe_known_sections) {
    if (known.name != name) continue;
    if (name != ".text" || file.flags.has(QIV_FILE_WRITE_PROTECTED_TEXT)) {
      characteristics.clear(IMAGE_SCN_MEM_WRITE);
    }
    return characteristics | known.required;
  }
  return characteristics;
}

bool accept_bytes(util::ByteReader& in, Bytes expected) {
  return util::as_text(in.bytes(expected.size())) == util::as_text(expected);
}

// A section that is not loaded has the address 0, with the image base and without it.
qiv_vma base_of_section_at(const qiv_file& file, qiv_vma address) {
  return address != 0 ? pe_image_base(file) : 0;
}

// An image has no relocations in its section headers, and lets the line count use their field.
void put_wide_line_count(uint32_t count, util::ByteWriter& out) {
  out.u16(static_cast<uint16_t>(count >> 16));
  out.u16(static_cast<uint16_t>(count));
}

}  // namespace

coff_file_header coff_decode_file_header(util::ByteReader& in) {
  coff_file_header header{
      .machine = in.u16(),
      .section_count = in.u16(),
      .time_stamp = in.u32(),
      .symbols_pos = in.u32(),
      .symbol_count = in.u32(),
      .optional_header_size = in.u16(),
      .flags = coff_file_flags{in.u16()},
  };
  // Some tools strip a file by clearing the position alone.
  if (header.symbol_count != 0 && header.symbols_pos == 0) {
    header.symbol_count = 0;
    header.flags.set(IMAGE_FILE_LOCAL_SYMS_STRIPPED);
  }
  return header;
}

void pe_encode_file_header(const qiv_file&, const coff_file_header& header, util::ByteWriter& out) {
  out.u16(header.machine);
  out.u16(static_cast<uint16_t>(header.section_count));
  out.u32(header.time_stamp);
  out.u32(header.symbols_pos);
  out.u32(header.symbol_count);
  out.u16(header.optional_header_size);
  out.u16(header.flags.bits());
}

coff_file_header coff_bigobj_decode_file_header(util::ByteReader& in) {
  coff_file_header header;
  const bool has_signatures = accept_bytes(in, bigobj_signatures_and_version);
  header.machine = in.u16();
  header.time_stamp = in.u32();
  const bool has_class = accept_bytes(in, bigobj_class_identifier);
  in.skip(bigobj_unused_size);
  header.section_count = in.u32();
  header.symbols_pos = in.u32();
  header.symbol_count = in.u32();
  if (!has_signatures || !has_class)
    header.optional_header_size = unacceptable_optional_header_size;
  return header;
}

void coff_bigobj_encode_file_header(const qiv_file&, const coff_file_header& header,
                                    util::ByteWriter& out) {
  out.bytes(bigobj_signatures_and_version);
  out.u16(header.machine);
  out.u32(header.time_stamp);
  out.bytes(bigobj_class_identifier);
  out.fill(bigobj_unused_size);
  out.u32(header.section_count);
  out.u32(header.symbols_pos);
  out.u32(header.symbol_count);
}

coff_file_header pei_decode_file_header(util::ByteReader& in) {
  in.skip(sizeof pe_signature);
  return coff_decode_file_header(in);
}

void pei_encode_file_header(const qiv_file& file, const coff_file_header& header,
                            util::ByteWriter& out) {
  const pe_file_data& data = pe_data(file);
  for (const uint16_t word : dos_header_words) out.u16(word);
  out.u32(pe_signature_position);
  out.bytes(data.dos_stub);
  out.u32(pe_signature);

  coff_file_header image = header;
  const bool is_stamped_now = data.time_stamp_setting == pe_file_data::current_time;
  image.time_stamp =
      static_cast<uint32_t>(is_stamped_now ? std::time(nullptr) : data.time_stamp_setting);
  if (data.has_reloc_section || data.keep_reloc_section) {
    image.flags.clear(IMAGE_FILE_RELOCS_STRIPPED);
  }
  if (data.is_dll) image.flags.set(IMAGE_FILE_DLL);
  pe_encode_file_header(file, image, out);
}

coff_section_header coff_decode_section_header(const qiv_file& file, util::ByteReader& in) {
  coff_section_header header;
  util::ByteWriter{header.name}.bytes(in.bytes(header.name.size()));
  header.virtual_size = in.u32();
  header.address = in.u32();
  header.address += base_of_section_at(file, header.address);
  header.size = in.u32();
  header.contents_pos = in.u32();
  header.relocs_pos = in.u32();
  header.lines_pos = in.u32();
  header.reloc_count = in.u16();
  header.line_count = in.u16();
  header.characteristics = pe_characteristics{in.u32()};
  if (coff_is_image(file)) {
    header.line_count |= std::exchange(header.reloc_count, 0) << 16;
    if (header.size == 0 && header.characteristics.has(IMAGE_SCN_CNT_UNINITIALIZED_DATA)) {
      header.size = header.virtual_size;
    }
  }
  return header;
}

bool pe_encode_section_header(const qiv_file& file, const coff_section_header& header,
                              util::ByteWriter& out) {
  const std::string_view name = util::text_before_nul(header.name);
  pe_characteristics characteristics =
      header.keeps_characteristics
          ? header.characteristics
          : with_required_characteristics(file, name, header.characteristics);
  qiv_size virtual_size = 0;
  qiv_size stored_size = header.size;
  if (coff_is_image(file)) {
    const bool is_uninitialized = header.characteristics.has(IMAGE_SCN_CNT_UNINITIALIZED_DATA);
    virtual_size = is_uninitialized ? std::exchange(stored_size, 0) : header.virtual_size;
  }

  out.bytes(header.name);
  out.u32(virtual_size);
  out.u32(header.address - base_of_section_at(file, header.address));
  out.u32(stored_size);
  out.u32(header.contents_pos);
  out.u32(header.relocs_pos);
  out.u32(header.lines_pos);

  bool lines_fit = true;
  if (name == ".text" && coff_links_fixed_executable(file)) {
    put_wide_line_count(header.line_count, out);
  } else {
    out.u16(static_cast<uint16_t>(std::min(header.reloc_count, coff_reloc_count_overflow)));
    out.u16(static_cast<uint16_t>(std::min(header.line_count, largest_short_count)));
    if (header.reloc_count >= coff_reloc_count_overflow) {
      characteristics.set(IMAGE_SCN_LNK_NRELOC_OVFL);
    }
    lines_fit = header.line_count <= largest_short_count;
  }
  out.u32(characteristics.bits());

  if (lines_fit) return true;
  _qiv_error_handler("%pB: line number overflow: 0x%lx > 0xffff", file, header.line_count);
  return fail(qiv_error::file_truncated);
}

coff_reloc_entry coff_decode_reloc(util::ByteReader& in) {
  return {.address = in.u32(), .symbol_index = in.s32(), .type = in.u16()};
}

void coff_encode_reloc(const coff_reloc_entry& reloc, util::ByteWriter& out) {
  out.u32(reloc.address);
  out.u32(static_cast<uint32_t>(reloc.symbol_index));
  out.u16(reloc.type);
}

coff_line_number coff_decode_line_number(util::ByteReader& in) {
  return {.where = in.u32(), .line = in.u16()};
}

void coff_encode_line_number(const coff_line_number& line, util::ByteWriter& out) {
  out.u32(line.where);
  out.u16(line.line);
}

}  // namespace qiv
