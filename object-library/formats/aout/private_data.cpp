// The life of an a.out file's private data. The three sections are known by their names.

#include "object-library/formats/aout/private_data.h"

#include "object-library/archive/archive.h"

namespace qiv {
namespace {

constexpr uint32_t no_machine_type = 0;
constexpr uint32_t i386_machine_type = 100;

struct own_section {
  std::string_view name;
  uint8_t type;
  qiv_section* aout_data::*slot;
};

constexpr own_section own_sections[] = {{".text", N_TEXT, &aout_data::text_section},
                                        {".data", N_DATA, &aout_data::data_section},
                                        {".bss", N_BSS, &aout_data::bss_section}};

bool has_object_data(const qiv_file& file) {
  return file.format == qiv_format::object && file.format_data != nullptr;
}

}  // namespace

qiv_section& aout_data::section_of(uint32_t type) const {
  for (const own_section& own : own_sections) {
    if (own.type == type) return *(this->*own.slot);
  }
  return qiv_absolute_section;
}

uint8_t aout_data::type_of(const qiv_section* section) const {
  for (const own_section& own : own_sections) {
    if (section != nullptr && section == this->*own.slot) return own.type;
  }
  return N_ABS;
}

bool i386_aout_emx_32_mkobject(qiv_file& file) {
  qiv_set_error(qiv_error::system_call);
  auto* data = qiv_new<aout_data>(file);
  if (data == nullptr) return false;
  file.format_data = data;
  aout_backend_of(file).set_sizes(file);
  return true;
}

void i386_aout_emx_32_set_sizes(qiv_file& file) {
  aout_data& data = aout_data_of(file);
  data.page_size = data.segment_size = aout_page_size;
  data.zmagic_disk_block_size = aout_disk_block_size;
  data.exec_bytes_size = aout_exec_header_size;
}

bool i386_aout_emx_32_make_sections(qiv_file& file) {
  const aout_data& data = aout_data_of(file);
  for (const own_section& own : own_sections) {
    if (data.*own.slot == nullptr && qiv_make_section_anyway(file, own.name) == nullptr) {
      return false;
    }
  }
  return true;
}

bool i386_aout_emx_32_new_section_hook(qiv_file& file, qiv_section& section) {
  section.alignment_power = file.arch->section_alignment_power;
  if (!_qiv_generic_new_section_hook(file, section)) return false;
  if (!has_object_data(file)) return true;
  aout_data& data = aout_data_of(file);
  for (const own_section& own : own_sections) {
    if (section.name != own.name || data.*own.slot != nullptr) continue;
    data.*own.slot = &section;
    section.target_index = own.type;
  }
  return true;
}

bool i386_aout_emx_32_copy_private_section_data(qiv_file& input, qiv_section&, qiv_file& output,
                                                qiv_section&) {
  if (is_aout(&input) && is_aout(&output)) {
    aout_data_of(output).subformat = aout_data_of(input).subformat;
  }
  return true;
}

std::optional<uint32_t> i386_aout_emx_32_machine_type(qiv_architecture architecture,
                                                      uint32_t machine) {
  if (architecture == qiv_architecture::unknown) return no_machine_type;
  if (machine == 0 || (machine & ~qiv_mach_intel_syntax) == qiv_mach_i386) return i386_machine_type;
  return std::nullopt;
}

bool i386_aout_emx_32_set_arch_mach(qiv_file& file, qiv_architecture architecture,
                                    uint32_t machine) {
  if (!qiv_default_set_arch_mach(file, architecture, machine) ||
      !i386_aout_emx_32_machine_type(architecture, machine)) {
    return false;
  }
  if (has_object_data(file)) {
    // The extended form is for processors that the library does not know.
    aout_data_of(file).reloc_entry_size = aout_std_reloc_size;
    aout_backend_of(file).set_sizes(file);
  }
  return true;
}

bool i386_aout_emx_32_free_cached_info(qiv_file& file) {
  if (!has_object_data(file)) return true;
  aout_data& data = aout_data_of(file);
  data.symbols = std::vector<aout_symbol>{};
  data.text_relocs = std::vector<qiv_reloc>{};
  data.data_relocs = std::vector<qiv_reloc>{};
  data.raw_symbols = {};
  data.strings = {};
  for (qiv_section& section : file.sections()) section.in_relocs = nullptr;
  return true;
}

bool i386_aout_emx_32_close_and_cleanup(qiv_file& file) {
  return i386_aout_emx_32_free_cached_info(file) && _qiv_archive_close_and_cleanup(file);
}

}  // namespace qiv
