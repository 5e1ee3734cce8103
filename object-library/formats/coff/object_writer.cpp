// Places the tables of an output, has them written, and writes the headers.

#include "object-library/formats/coff/object_writer.h"

#include "object-library/formats/coff/comdat.h"
#include "object-library/formats/coff/layout.h"
#include "object-library/formats/coff/line_numbers.h"
#include "object-library/formats/coff/link_settings.h"
#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/relocation_writer.h"
#include "object-library/formats/coff/section_flags.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/formats/coff/symbol_numbering.h"
#include "object-library/formats/coff/symbol_writer.h"
#include "object-library/formats/pe/checksum.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// Behind the slash, the name field has room for seven digits.
constexpr uint64_t long_name_offset_limit = 10'000'000;

// What the file header and the optional header say about the sections.
struct section_summary {
  uint32_t header_count = 0;
  uint64_t next_name_offset = coff_string_table_header_size;
  bool has_relocs = false;
  bool has_lines = false;
  bool has_base_relocs = false;
  bool has_debugging = false;
  const qiv_section* text = nullptr;
  const qiv_section* data = nullptr;
  const qiv_section* bss = nullptr;

  bool has_long_names() const { return next_name_offset != coff_string_table_header_size; }

  void add(const qiv_section& section) {
    has_relocs = has_relocs || section.reloc_count != 0;
    has_lines = has_lines || section.line_count != 0;
    has_base_relocs = has_base_relocs || section.name == ".reloc";
    has_debugging =
        has_debugging || (section.flags.has(QIV_SECTION_DEBUGGING) && section.name != ".reloc");
    if (section.name == ".text") text = &section;
    if (section.name == ".data") data = &section;
    if (section.name == ".bss") bss = &section;
  }
};

std::optional<coff_name_field> name_field_of(const qiv_file& file, const qiv_section& section,
                                             uint64_t& next_offset) {
  coff_name_field field;
  util::ByteWriter out{field};
  if (!coff_has_long_name(file, section)) {
    out.padded_string(section.name, field.size());
    return field;
  }
  if (next_offset >= long_name_offset_limit) {
    _qiv_error_handler("%pB: section %pA: string table overflow at offset %ld", file, section,
                       next_offset);
    return fail(qiv_error::file_too_big);
  }
  out.padded_string(util::format("/%lu", next_offset), field.size());
  next_offset += section.name.size() + 1;
  return field;
}

// Once a link has given the section its address, the alignment field no longer matters.
bool check_alignment(const qiv_file& file, const qiv_section& section) {
  if (section.alignment_power <= pe_largest_alignment_power) return true;
  const bool is_harmless = coff_in_final_link(file);
  _qiv_error_handler("%pB:%s section %s: alignment 2**%u not representable", file,
                     is_harmless ? " warning:" : "", section.name, section.alignment_power);
  if (!is_harmless) return fail(qiv_error::nonrepresentable_section);
  return true;
}

coff_section_header header_of(const qiv_file& file, const qiv_section& section,
                              const coff_name_field& name) {
  const pe_section_data* pe = pe_section_data_of(section);
  const bool is_stored =
      section.size != 0 && section.flags.has(QIV_SECTION_LOAD | QIV_SECTION_HAS_CONTENTS);
  return {
      .name = name,
      .virtual_size = pe != nullptr ? pe->virtual_size : 0,
      .address = coff_is_library_list(section) ? 0 : section.vma,
      .size = section.size,
      .contents_pos = is_stored ? static_cast<uint32_t>(section.contents_pos) : 0,
      .relocs_pos = static_cast<uint32_t>(section.relocs_pos),
      .lines_pos = static_cast<uint32_t>(section.lines_pos),
      .reloc_count = section.reloc_count,
      .line_count = section.line_count,
      .characteristics = coff_is_image(file) ? pe_image_section_characteristics(section)
                                             : pe_object_section_characteristics(section),
      .keeps_characteristics = pe_keeps_characteristics(section),
  };
}

std::optional<section_summary> encode_section_headers(const qiv_file& file, util::ByteWriter out) {
  section_summary summary;
  for (const qiv_section& section : file.sections()) {
    const std::optional<coff_name_field> name =
        name_field_of(file, section, summary.next_name_offset);
    if (!name) return std::nullopt;
    summary.add(section);
    if (!coff_has_section_header(file, section)) continue;
    if (!check_alignment(file, section) ||
        !coff_backend(file).encode_section_header(file, header_of(file, section, *name), out)) {
      return std::nullopt;
    }
    ++summary.header_count;
  }
  return summary;
}

bool write_tables(qiv_file& file, const section_summary& sections) {
  if (file.output_symbols().empty()) {
    const bool needs_strings = sections.has_long_names() && !coff_data(file).strings_written;
    return coff_write_relocs(file, {}) && (!needs_strings || coff_write_symbols(file));
  }
  if (!coff_prepare_comdat_symbols(file)) return false;
  const std::optional<uint32_t> first_undefined = coff_renumber_symbols(file);
  if (!first_undefined) return false;
  coff_mangle_symbols(file);
  const auto written = coff_write_symbols(file);
  return written && (!sections.has_lines || coff_write_linenumbers(file)) &&
         coff_write_relocs(file, {*written, file.output_symbols().subspan(*first_undefined)});
}

coff_file_header file_header_of(const qiv_file& file, const section_summary& sections) {
  const pe_file_data& data = pe_data(file);
  coff_file_header header{.section_count = sections.header_count,
                          .symbol_count = data.raw_symbol_count,
                          .flags = IMAGE_FILE_32BIT_MACHINE};
  if (qiv_get_arch(file) == qiv_architecture::i386) header.machine = coff_machine_i386;
  if (data.raw_symbol_count != 0 || sections.has_long_names()) {
    header.symbols_pos = static_cast<uint32_t>(data.symbols_pos);
  }
  if (file.flags.has(QIV_FILE_EXECUTABLE)) {
    header.optional_header_size = static_cast<uint16_t>(coff_backend(file).optional_header_size);
    header.flags.set(IMAGE_FILE_EXECUTABLE_IMAGE);
  }
  header.flags.set(IMAGE_FILE_RELOCS_STRIPPED, !sections.has_relocs);
  header.flags.set(IMAGE_FILE_LINE_NUMS_STRIPPED, !sections.has_lines);
  header.flags.set(IMAGE_FILE_LOCAL_SYMS_STRIPPED, data.raw_symbol_count == 0);
  if (coff_is_image(file)) {
    header.flags.set(IMAGE_FILE_RELOCS_STRIPPED, !sections.has_base_relocs);
    header.flags.set(IMAGE_FILE_DEBUG_STRIPPED, !sections.has_debugging);
    header.flags |= data.real_flags & IMAGE_FILE_LARGE_ADDRESS_AWARE;
  }
  return header;
}

coff_optional_header optional_header_of(const qiv_file& file, const section_summary& sections) {
  const auto size_of = [](const qiv_section* section) {
    return section != nullptr ? section->size : 0;
  };
  coff_optional_header header;
  header.magic = pe32_magic;
  header.entry = file.start_address;
  header.text_size = size_of(sections.text);
  header.data_size = size_of(sections.data);
  header.bss_size = size_of(sections.bss);
  if (header.text_size != 0) header.text_start = sections.text->vma;
  if (header.data_size != 0) header.data_start = sections.data->vma;
  if (header.bss_size != 0 && sections.bss->vma < header.data_start) {
    header.data_start = sections.bss->vma;
  }
  return header;
}

}  // namespace

bool coff_set_arch_mach(qiv_file& file, qiv_architecture architecture, uint32_t machine) {
  if (!qiv_default_set_arch_mach(file, architecture, machine)) return false;
  return architecture == qiv_architecture::unknown || qiv_get_arch(file) == qiv_architecture::i386;
}

bool coff_write_object_contents(qiv_file& file) {
  const qiv_coff_backend& backend = coff_backend(file);
  qiv_set_error(qiv_error::system_call);
  const uint64_t line_count = coff_count_linenumbers(file);
  if (!file.output_started && !backend.compute_file_positions(file)) return false;
  if (!coff_place_tables(file, line_count)) return false;

  const qiv_size leading_size = coff_leading_headers_size(file);
  const std::optional<qiv_buffer> headers = qiv_buffer::create(coff_headers_size(file));
  if (!headers) return false;
  util::ByteWriter out{headers->bytes()};
  const std::optional<section_summary> sections =
      encode_section_headers(file, out.at(leading_size));
  if (!sections || !write_tables(file, *sections)) return false;

  const bool is_executable = file.flags.has(QIV_FILE_EXECUTABLE);
  if (coff_is_image(file) && sections->has_base_relocs) pe_data(file).has_reloc_section = true;
  backend.encode_file_header(file, file_header_of(file, *sections), out);
  if (is_executable) backend.encode_optional_header(file, optional_header_of(file, *sections), out);
  if (!qiv_write_at(file, 0, headers->bytes())) return false;
  return !is_executable || !coff_is_image(file) || pe_write_checksum(file);
}

}  // namespace qiv
