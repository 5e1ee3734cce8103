// Versions 3 and 4 list the names in the header itself. Version 5 describes its columns first and
// keeps the names in ".debug_line_str". Version 2 gets the table of version 3.

#include "assembler/debug/line_table.h"

#include <algorithm>

#include "assembler/debug/debug_data.h"
#include "assembler/debug/debug_prefix_map.h"
#include "assembler/debug/file_table.h"
#include "assembler/debug/line_rows.h"
#include "assembler/debug/line_sequence.h"
#include "assembler/debug/line_steps.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"
#include "object-library/debug/dwarf_constants.h"

namespace kel {

namespace {

constexpr int oldest_line_version = 3;
constexpr int first_version_with_operation_count = 4;

constexpr uint8_t standard_opcode_lengths[line_opcode_base - 1] = {0, 1, 1, 1, 1, 0,
                                                                   0, 0, 1, 0, 0, 1};

// One ".file" with a huge number leaves more gaps than anyone could read.
constexpr uint32_t most_reported_gaps = 1000;

// The table lists files in order without their numbers, so none may be left out.
void report_unassigned_files(uint32_t first_needed) {
  uint32_t expected = first_needed;
  uint32_t reported = 0;
  for (const auto& [number, slot] : file_table_slots()) {
    for (; expected < number && reported < most_reported_gaps; ++expected, ++reported) {
      kel_error("unassigned file number %ld", expected);
    }
    expected = number + 1;
  }
}

void write_names_in_place() {
  const std::span<const std::string_view> directories = directory_table();
  for (size_t i = 1; i < directories.size(); ++i) {
    // An empty text would end the list.
    const std::string directory = debug_prefix_map_apply(directories[i]);
    emit_c_string(directory.empty() ? "." : directory);
  }
  frag_append_byte(0);

  report_unassigned_files(1);
  for (const auto& [number, slot] : file_table_slots()) {
    emit_c_string(slot.name);
    emit_uleb128(slot.directory);
    emit_uleb128(0);  // time
    emit_uleb128(0);  // length
  }
  frag_append_byte(0);
}

symbol& line_str_add(std::string_view text) {
  const SavedSubsection saved;
  open_debug_string_section(".debug_line_str");
  symbol& label = temp_label_here();
  emit_c_string(text);
  return label;
}

void write_column_format(qiv::dwarf_line_content content, qiv::dwarf_form form) {
  emit_uleb128(content);
  emit_uleb128(form);
}

void write_directory_entries() {
  frag_append_byte(1);
  write_column_format(qiv::DW_LNCT_path, qiv::DW_FORM_line_strp);

  const std::span<const std::string_view> directories = directory_table();
  const size_t count = std::max<size_t>(directories.size(), file_table_slots().empty() ? 0 : 1);
  emit_uleb128(static_cast<kel_value>(count));
  for (size_t i = 0; i < count; ++i) {
    const bool is_named = i < directories.size() && !directories[i].empty();
    emit_section_offset(line_str_add(is_named ? debug_prefix_map_apply(directories[i])
                                              : mapped_current_directory()));
  }
}

void write_file_entry(const file_slot& slot, bool with_md5) {
  emit_section_offset(line_str_add(slot.name));
  emit_uleb128(slot.directory);
  if (with_md5) frag_append_bytes(slot.md5);
}

void write_file_entries() {
  const std::map<uint32_t, file_slot>& slots = file_table_slots();
  const bool with_md5 = std::any_of(slots.begin(), slots.end(), [](const auto& entry) {
    return entry.second.md5 != md5_digest{};
  });
  frag_append_byte(with_md5 ? 3 : 2);
  write_column_format(qiv::DW_LNCT_path, qiv::DW_FORM_line_strp);
  write_column_format(qiv::DW_LNCT_directory_index, qiv::DW_FORM_udata);
  if (with_md5) write_column_format(qiv::DW_LNCT_MD5, qiv::DW_FORM_data16);
  if (slots.empty()) return emit_uleb128(0);

  emit_uleb128(slots.rbegin()->first + 1);
  const file_slot* primary = file_table_primary_slot();
  report_unassigned_files(primary == nullptr ? 0 : 1);
  write_file_entry(primary == nullptr ? file_slot{} : *primary, with_md5);
  for (const auto& [number, slot] : slots) {
    if (number != 0) write_file_entry(slot, with_md5);
  }
}

void write_header() {
  const int version = std::max(settings.dwarf_version, oldest_line_version);
  emit_number(version, 2);
  if (version >= dwarf_version_5) {
    emit_number(tc_x86_dwarf2_addr_size(), 1);
    frag_append_byte(0);  // segment selector size
  }

  symbol& end = emit_length_field();
  frag_append_byte(1);  // minimum instruction length
  if (version >= first_version_with_operation_count) frag_append_byte(1);
  frag_append_byte(1);  // default is_stmt
  frag_append_byte(static_cast<uint8_t>(line_base));
  frag_append_byte(line_range);
  frag_append_byte(line_opcode_base);
  frag_append_bytes(standard_opcode_lengths);

  if (version >= dwarf_version_5) {
    write_directory_entries();
    write_file_entries();
  } else {
    write_names_in_place();
  }
  symbol_set_here(end);
}

// With --gdwarf-sections a linker can drop a sequence together with its code.
void open_sequence_section(const qiv::qiv_section& code) {
  subseg_open(util::format(".debug_line%s", code.name == ".text" ? "" : code.name), 0);
}

}  // namespace

void write_line_table(qiv::qiv_section* line_section) {
  symbol& end = debug_unit_header_begin(line_section);
  write_header();
  for (line_section_rows& section : sections_with_rows()) {
    if (settings.dwarf_line_sections_per_function) open_sequence_section(*section.section);
    write_line_sequence(section);
  }
  if (settings.dwarf_line_sections_per_function) subseg_open(".debug_line_end", 0);
  symbol_set_here(end);
}

}  // namespace kel
