// Code in one section is described by its first and last address. Code in several needs a range
// list, whose format changed in version 5.

#include "assembler/debug/compilation_unit.h"

#include <bit>

#include "assembler/debug/debug_data.h"
#include "assembler/debug/debug_prefix_map.h"
#include "assembler/debug/file_table.h"
#include "assembler/debug/line_rows.h"
#include "assembler/directives/leb128_data.h"
#include "assembler/settings.h"
#include "assembler/symbols/section_symbols.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"
#include "assembler/version.h"
#include "object-library/debug/dwarf_constants.h"

namespace kel {

namespace {

// Writes one compile-unit entry, together with the abbreviation, strings and address ranges that
// it needs. The ranges come from the sections that have line rows, and their number decides
// between a range list and a low and high address. The abbreviation and the entry are written by
// separate functions, which must agree on the order and form of every attribute; both choose by
// the DWARF version and by whether there is a range list. Fields go to the current subsection, so
// each writer selects its own section before its first byte.
constexpr uint32_t aranges_version = 2;

// It brought DW_FORM_sec_offset, and a length in place of the high address.
constexpr int dwarf_version_4 = 4;

struct code_range {
  symbol& start;
  symbol& end;
};

using code_ranges = std::span<const code_range>;

// Labels in the string section. The entry stores offsets to them, not the text.
struct unit_strings {
  symbol& name;
  symbol& directory;
  symbol& producer;
};

// What the unit's entry refers to.
struct unit_references {
  symbol& abbreviations;
  symbol& line_table;
  symbol* range_list;  // null for code in one section
  unit_strings strings;
};

std::vector<code_range> find_code_ranges() {
  std::vector<code_range> ranges;
  for (const line_section_rows& code : sections_with_rows()) {
    // A range covers the whole section, from its first frag to the end of its last subsection, and
    // so includes code that has no row.
    ranges.push_back({label_at(code.section, section_start(code.section)),
                      label_at(code.section, section_end(code.section))});
  }
  return ranges;
}

void emit_address_pair(kel_value first, kel_value second) {
  emit_number(first, tc_x86_dwarf2_addr_size());
  emit_number(second, tc_x86_dwarf2_addr_size());
}

void align_for_address_pairs(qiv::qiv_section* section) {
  // The alignment is passed as a power of two: with 8-byte addresses a pair takes 16 bytes, and
  // the trailing zeros of 16 give 4.
  section_raise_alignment(section, std::countr_zero(2 * tc_x86_dwarf2_addr_size()));
}

void emit_address_sizes() {
  emit_number(tc_x86_dwarf2_addr_size(), 1);
  frag_append_byte(0);  // of a segment selector
}

void emit_leb128_length(const code_range& range) {
  emit_leb128_expr(binary_expression(range.end, expr_op::subtract, range.start), false);
}

symbol& write_ranges(code_ranges ranges) {
  align_for_address_pairs(open_debug_section(".debug_ranges"));
  symbol& list = temp_label_here();
  constexpr kel_value base_address_follows = UINT32_MAX;
  emit_address_pair(base_address_follows, 0);
  for (const code_range& range : ranges) {
    emit_address(range.start);
    emit_address(range.end);
  }
  // A pair of zeros ends the list, since it has no count.
  emit_address_pair(0, 0);
  return list;
}

symbol& write_rnglists(code_ranges ranges) {
  symbol& end = debug_unit_header_begin(open_debug_section(".debug_rnglists"));
  emit_number(dwarf_version_5, 2);
  emit_address_sizes();
  emit_number(0, 4);  // offset entry count
  // The label follows the header because the unit's entry refers to the list itself. There are no
  // offset entries through which it could be found by index.
  symbol& list = temp_label_here();
  for (const code_range& range : ranges) {
    frag_append_byte(qiv::DW_RLE_start_length);
    emit_address(range.start);
    emit_leb128_length(range);
  }
  frag_append_byte(qiv::DW_RLE_end_of_list);
  symbol_set_here(end);
  return list;
}

symbol* write_range_list(code_ranges ranges) {
  // Null tells the callers to use a low and a high address. The caller has made sure that there is
  // at least one range, so a size other than 1 means several.
  if (ranges.size() == 1) return nullptr;
  return settings.dwarf_version < dwarf_version_5 ? &write_ranges(ranges) : &write_rnglists(ranges);
}

void write_aranges(qiv::qiv_section* section, qiv::qiv_section* info, code_ranges ranges) {
  align_for_address_pairs(section);
  symbol& end = debug_unit_header_begin(section);
  emit_number(aranges_version, 2);
  emit_section_offset(section_symbol(info));
  emit_address_sizes();

  constexpr uint32_t header_size = 12;
  // The header is 4 + 2 + 4 + 1 + 1 = 12 bytes long, but the first pair must start at a multiple
  // of the size of a pair. With 8-byte addresses that is 16, so four zero bytes are added. A
  // change to the header's fields must change `header_size` too.
  const uint32_t pairs_start = util::align_up(header_size, 2 * tc_x86_dwarf2_addr_size());
  for (uint32_t i = header_size; i < pairs_start; ++i) frag_append_byte(0);
  for (const code_range& range : ranges) {
    emit_address(range.start);
    // Here the second half of a pair is a length, unlike in ".debug_ranges", where it is the end
    // address.
    emit_difference(range.end, range.start, tc_x86_dwarf2_addr_size());
  }
  emit_address_pair(0, 0);
  symbol_set_here(end);
}

constexpr uint32_t unit_abbreviation = 1;

// The attributes listed here are the layout of the entry that `write_info` emits. One that is
// added, moved or given another form here needs the same change there, or a reader misreads every
// field after it.
void write_abbreviations(qiv::qiv_section* section, bool has_range_list) {
  const auto attribute = [](uint32_t name, uint32_t form) {
    emit_uleb128(name);
    emit_uleb128(form);
  };
  const bool is_old = settings.dwarf_version < dwarf_version_4;
  // Before version 4 there was no form for section offsets, and a plain 4-byte number served. Both
  // take `dwarf_offset_size` bytes, so `write_info` need not tell them apart.
  const qiv::dwarf_form offset_form = is_old ? qiv::DW_FORM_data4 : qiv::DW_FORM_sec_offset;

  subseg_select(section, 0);
  emit_uleb128(unit_abbreviation);
  emit_uleb128(qiv::DW_TAG_compile_unit);
  frag_append_byte(qiv::DW_CHILDREN_no);
  attribute(qiv::DW_AT_stmt_list, offset_form);
  if (has_range_list) {
    attribute(qiv::DW_AT_ranges, offset_form);
  } else {
    attribute(qiv::DW_AT_low_pc, qiv::DW_FORM_addr);
    // The form gives the value its meaning: an address is the end of the code, while a constant is
    // its length from the low address. `write_low_and_high` makes the same choice.
    attribute(qiv::DW_AT_high_pc, is_old ? qiv::DW_FORM_addr : qiv::DW_FORM_udata);
  }
  attribute(qiv::DW_AT_name, qiv::DW_FORM_strp);
  attribute(qiv::DW_AT_comp_dir, qiv::DW_FORM_strp);
  attribute(qiv::DW_AT_producer, qiv::DW_FORM_strp);
  attribute(qiv::DW_AT_language, qiv::DW_FORM_data2);
  // A pair of zeros ends the attributes of this abbreviation, and the zero byte after it ends the
  // whole table.
  attribute(0, 0);
  frag_append_byte(0);
}

std::string unit_name() {
  const file_slot* file = file_table_primary_slot();
  if (file == nullptr) return {};
  // Directory 0 is the compilation directory, which the entry gives separately, so the name can
  // stay relative to it.
  if (file->directory == 0) return std::string{file->name};
  const std::string directory = debug_prefix_map_apply(directory_table()[file->directory]);
  // The prefix map may turn a directory into nothing. Joining would then put a separator in front
  // and make the name look absolute.
  return directory.empty() ? std::string{file->name} : join_path(directory, file->name);
}

unit_strings out_debug_str(qiv::qiv_section* section) {
  const auto add = [](std::string_view text) -> symbol& {
    // The label is taken before the text is emitted, so that it marks the first character.
    symbol& label = temp_label_here();
    emit_c_string(text);
    return label;
  };
  subseg_select(section, 0);
  return {add(unit_name()), add(mapped_current_directory()),
          add(util::format("Zem KEL %s", assembler_version))};
}

void write_info_header(symbol& abbreviations) {
  emit_number(settings.dwarf_version, 2);
  // Version 5 adds a unit type and also moves the address size in front of the abbreviation
  // offset, so the branches differ in order as well as in length.
  if (settings.dwarf_version < dwarf_version_5) {
    emit_section_offset(abbreviations);
    emit_number(tc_x86_dwarf2_addr_size(), 1);
  } else {
    frag_append_byte(qiv::DW_UT_compile);
    emit_number(tc_x86_dwarf2_addr_size(), 1);
    emit_section_offset(abbreviations);
  }
}

void write_low_and_high(const code_range& range) {
  emit_address(range.start);
  if (settings.dwarf_version < dwarf_version_4) {
    emit_address(range.end);
  } else {
    emit_leb128_length(range);
  }
}

void write_info(qiv::qiv_section* section, const unit_references& unit, code_ranges ranges) {
  symbol& end = debug_unit_header_begin(section);
  write_info_header(unit.abbreviations);
  emit_uleb128(unit_abbreviation);
  // From here on the fields follow the attributes of `write_abbreviations` one by one.
  emit_section_offset(unit.line_table);
  if (unit.range_list != nullptr) {
    emit_section_offset(*unit.range_list);
  } else {
    // Without a range list there is exactly one range, so the first is the whole extent.
    write_low_and_high(ranges.front());
  }
  emit_section_offset(unit.strings.name);
  emit_section_offset(unit.strings.directory);
  emit_section_offset(unit.strings.producer);
  // The language code is above 0x8000, so it needs the two bytes that DW_FORM_data2 promises.
  emit_number(qiv::DW_LANG_Mips_Assembler, 2);
  symbol_set_here(end);
}

}  // namespace

void write_compilation_unit(qiv::qiv_section* line_section) {
  const std::vector<code_range> ranges = find_code_ranges();
  // An empty list would otherwise be taken for several ranges and get a range list that describes
  // no code.
  kel_check(!ranges.empty());

  qiv::qiv_section* info = open_debug_section(".debug_info");
  qiv::qiv_section* abbreviations = open_debug_section(".debug_abbrev");
  qiv::qiv_section* aranges = open_debug_section(".debug_aranges");
  qiv::qiv_section* strings = open_debug_string_section(".debug_str");

  // This comes before the abbreviation and the entry because its result decides the attributes of
  // both.
  symbol* range_list = write_range_list(ranges);
  write_aranges(aranges, info, ranges);
  write_abbreviations(abbreviations, range_list != nullptr);
  write_info(info,
             {section_symbol(abbreviations), section_symbol(line_section), range_list,
              out_debug_str(strings)},
             ranges);
}

}  // namespace kel
