// The PE32 optional header. One list of its fields serves both the decoder and the encoder.

#include "object-library/formats/coff/optional_header.h"

#include <algorithm>

#include "object-library/formats/coff/layout.h"
#include "object-library/formats/coff/private_data.h"
#include "utility-library/byte_reader.h"

namespace qiv {
namespace {

// Turns the bytes of the header into structures and back. The decoder reads the fields and
// directories from a padded copy, then derives absolute addresses from the relative ones. The
// encoder goes the other way: it works on the copy in the file's private data, takes the image
// base off the caller's addresses, brings the directories and then the sizes in line with the
// sections, and writes the result. What it computes therefore stays in the file's private data
// afterwards.
static_assert(qiv_version[1] == '.' && qiv_version[3] == '.');
// The assertion keeps both numbers to one character: "2.4.1" gives 2 and 4, while "2.10" has no
// dot at index 3 and stops the build.
constexpr uint8_t major_library_version = qiv_version[0] - '0';
constexpr uint8_t minor_library_version = qiv_version[2] - '0';

// Visits the fields before the directories, in the order of the file.
template <typename Visitor>
void for_each_field(pe_optional_header& pe, Visitor visit) {
  // The comma fold runs from left to right, so the order of the arguments is the order in the
  // file. The visitors take the width from `sizeof`, so changing a member's type shifts what
  // follows it.
  const auto visit_all = [&](auto&... fields) { (visit(fields), ...); };
  visit_all(pe.magic, pe.major_linker_version, pe.minor_linker_version);
  visit_all(pe.code_size, pe.initialized_data_size, pe.uninitialized_data_size);
  visit_all(pe.entry_point, pe.code_base, pe.data_base, pe.image_base);
  visit_all(pe.section_alignment, pe.file_alignment);
  visit_all(pe.operating_system_version.major, pe.operating_system_version.minor);
  visit_all(pe.image_version.major, pe.image_version.minor);
  visit_all(pe.subsystem_version.major, pe.subsystem_version.minor);
  visit_all(pe.reserved, pe.image_size, pe.headers_size, pe.checksum);
  visit_all(pe.subsystem, pe.dll_characteristics);
  visit_all(pe.stack_reserve, pe.stack_commit, pe.heap_reserve, pe.heap_commit);
  visit_all(pe.loader_flags, pe.directory_count);
}

// An alignment comes from the client, and may be no power of two. For 0, that of the layout holds.
qiv_size round_up(const qiv_file& file, qiv_size size, uint32_t alignment) {
  if (alignment == 0) alignment = coff_file_alignment(file);
  // The outer remainder keeps exact multiples unchanged. With alignment 0x200, a size of 0x201
  // needs 0x1ff more and gives 0x400, while 0x400 needs 0x200 % 0x200 = 0.
  return size + (alignment - size % alignment) % alignment;
}

void fill_directories(qiv_file& file, pe_optional_header& pe) {
  // The encoder writes the whole array, so the count has to be the full 16, whatever a header that
  // was read had claimed.
  pe.directory_count = pe_directory_count;
  pe_find_data_directory_section(file, pe, pe_export_directory, ".edata");
  pe_find_data_directory_section(file, pe, pe_resource_directory, ".rsrc");
  pe_find_data_directory_section(file, pe, pe_exception_directory, ".pdata");
  // A link knows where in the section the import table lies, and has said so.
  if (pe.directories[pe_import_directory].address == 0) {
    pe_find_data_directory_section(file, pe, pe_import_directory, ".idata");
  }
  if (pe_data(file).has_reloc_section) {
    pe_find_data_directory_section(file, pe, pe_base_relocation_directory, ".reloc");
  }
}

void measure_sections(const qiv_file& file, pe_optional_header& pe) {
  // The sizes are summed afresh, since this copy may hold those of an earlier header. A
  // `headers_size` of 0 also means that no section with contents has been met yet.
  pe.code_size = pe.initialized_data_size = pe.headers_size = pe.image_size = 0;
  for (const qiv_section& section : file.sections()) {
    const qiv_size size = round_up(file, section.size, pe.file_alignment);
    const pe_section_data* data = pe_section_data_of(section);
    if (size == 0 && (data == nullptr || data->virtual_size == 0)) continue;
    // The headers take what lies before the contents of the first section that has a size, so its
    // file position is their size.
    if (size != 0 && pe.headers_size == 0) {
      pe.headers_size = static_cast<qiv_size>(section.contents_pos);
    }
    if (section.flags.has(QIV_SECTION_DATA)) pe.initialized_data_size += size;
    if (section.flags.has(QIV_SECTION_CODE)) pe.code_size += size;
    if (data != nullptr) {
      // This is assigned, not summed: the last section that gets here decides, which relies on
      // ascending addresses. With base 0x400000, address 0x403000, virtual size 0x1234 and
      // alignments 0x200 and 0x1000, the size goes to 0x1400, then 0x2000, and the image to
      // 0x5000.
      pe.image_size = section.vma - pe.image_base +
                      round_up(file, round_up(file, data->virtual_size, pe.file_alignment),
                               pe.section_alignment);
    }
  }
}

}  // namespace

coff_optional_header pe_decode_optional_header(qiv_file& file, Bytes bytes) {
  std::array<uint8_t, pe_optional_header_size> padded{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), padded.size()), padded.begin());
  util::ByteReader in{padded};

  pe_optional_header pe;
  for_each_field(pe, [&]<typename Field>(Field& field) {
    field = static_cast<Field>(in.little_endian(sizeof field));
  });
  if (pe.directory_count > pe_directory_count) {
    _qiv_error_handler("%pB: aout header specifies an invalid number of data-directory entries: %u",
                       file, pe.directory_count);
    qiv_set_error(qiv_error::bad_value);
    pe.directory_count = 0;
  }
  // Entries past the stated count keep their zeros.
  for (pe_data_directory& directory : std::span{pe.directories}.first(pe.directory_count)) {
    directory = {.address = in.u32(), .size = in.u32()};
    if (directory.size == 0) directory.address = 0;
  }

  // A zero field means that there is nothing to locate, so its address stays relative. With base
  // 0x400000, entry point 0x1000 becomes 0x401000, but 0 remains 0. The encoder must use the same
  // conditions to undo this.
  const auto base_if = [&](uint32_t used) { return used != 0 ? pe.image_base : 0; };
  return {
      .magic = pe.magic,
      .version_stamp =
          static_cast<uint16_t>(pe.minor_linker_version << 8 | pe.major_linker_version),
      .text_size = pe.code_size,
      .data_size = pe.initialized_data_size,
      .bss_size = pe.uninitialized_data_size,
      .entry = pe.entry_point + base_if(pe.entry_point),
      .text_start = pe.code_base + base_if(pe.code_size),
      .data_start = pe.data_base + base_if(pe.initialized_data_size),
      .pe = pe,
  };
}

void pe_encode_optional_header(qiv_file& file, const coff_optional_header& header,
                               util::ByteWriter& out) {
  pe_optional_header& pe = pe_data(file).optional_header;
  const auto base_if = [&](uint32_t used) { return used != 0 ? pe.image_base : 0; };
  pe.magic = header.magic;
  // A copy keeps the version of the linker that made the image.
  if (pe.major_linker_version == 0 && pe.minor_linker_version == 0) {
    pe.major_linker_version = major_library_version;
    pe.minor_linker_version = minor_library_version;
  }
  pe.uninitialized_data_size = round_up(file, header.bss_size, pe.file_alignment);
  pe.entry_point = header.entry - base_if(header.entry);
  pe.code_base = header.text_start - base_if(header.text_size);
  pe.data_base = header.data_start - base_if(header.data_size);
  // The directories come first because finding a section marks it as data, and `measure_sections`
  // counts the marked ones in the initialized size.
  fill_directories(file, pe);
  measure_sections(file, pe);

  for_each_field(pe, [&](auto field) { out.little_endian(sizeof field, field); });
  for (const pe_data_directory& directory : pe.directories) {
    out.u32(directory.address);
    out.u32(directory.size);
  }
}

void pe_find_data_directory_section(qiv_file& file, pe_optional_header& header,
                                    pe_directory_index index, std::string_view name) {
  qiv_section* section = qiv_get_section_by_name(file, name);
  const pe_section_data* data = section != nullptr ? pe_section_data_of(*section) : nullptr;
  if (data == nullptr) return;
  header.directories[index].size = data->virtual_size;
  if (data->virtual_size == 0) return;
  header.directories[index].address = section->vma - header.image_base;
  section->flags.set(QIV_SECTION_DATA);
}

}  // namespace qiv
