// Units follow each other in ".debug_info", each with its length in front, so one that cannot be
// understood does not hide those behind it.

#include "object-library/debug/dwarf/debug_file.h"

#include "object-library/core/recognition.h"
#include "object-library/debug/debug_links.h"
#include "object-library/debug/dwarf/attributes.h"

namespace qiv::dwarf {
namespace {

using util::ByteReader;

constexpr size_t type_signature_size = 8;

const abbrev_table* abbrevs_at(debug_file& file, uint64_t offset) {
  const auto [place, is_new] = file.abbrev_tables.try_emplace(offset);
  if (is_new) place->second = read_abbrevs(file.sections, offset);
  return place->second ? &*place->second : nullptr;
}

const line_info_table* line_table_of(const comp_unit& unit) {
  if (!unit.line_offset) return nullptr;
  const auto [place, is_new] = unit.owner->line_tables.try_emplace(*unit.line_offset);
  if (is_new) place->second = read_line_table(unit);
  return place->second ? &*place->second : nullptr;
}

bool check_address_size(uint8_t size) {
  if (size > sizeof(qiv_vma)) {
    return corrupt(
        "DWARF error: found address size '%u', this reader can not handle sizes greater than '%u'",
        size, sizeof(qiv_vma));
  }
  if (size != 2 && size != 4) {
    return corrupt(
        "DWARF error: found address size '%u', this reader can only handle address sizes '2', '4' "
        "and '8'",
        size);
  }
  return true;
}

bool read_unit_header(comp_unit& unit, ByteReader& in) {
  unit.version = in.u16();
  if (unit.version < oldest_version || unit.version > newest_version) {
    return corrupt(
        "DWARF error: found dwarf version '%u', this reader only handles version 2, 3, 4 and 5 "
        "information",
        unit.version);
  }
  uint8_t unit_type = DW_UT_compile;
  if (unit.version >= 5) {
    unit_type = in.u8();
    unit.address_size = in.u8();
  }
  const uint64_t abbrev_offset = in.little_endian(unit.offset_size);
  if (unit.version < 5) unit.address_size = in.u8();
  if (unit_type == DW_UT_type) in.skip(type_signature_size + unit.offset_size);
  if (!check_address_size(unit.address_size)) return false;
  unit.abbrevs = abbrevs_at(*unit.owner, abbrev_offset);
  return unit.abbrevs != nullptr;
}

bool read_unit_entry(comp_unit& unit, ByteReader& in) {
  const uint64_t number = in.uleb128();
  const abbreviation* form = number != 0 ? find_abbrev(*unit.abbrevs, number) : nullptr;
  if (form == nullptr) return false;

  code_extent extent;
  const bool complete = read_attributes(unit, *form, in, [&](const attribute& value) {
    extent.note(value);
    if (value.name == DW_AT_stmt_list) unit.line_offset = value.number;
    if (value.name != DW_AT_comp_dir) return;
    if (!value.is_string) {
      _qiv_error_handler(
          "DWARF error: DW_AT_comp_dir attribute encountered with a non-string form");
    }
    unit.directory = value.text;
  });
  unit.first_child = in.position();
  unit.base_address = extent.low;
  return complete && extent.append_ranges(unit, unit.ranges);
}

bool parse_comp_unit(comp_unit& unit, uint64_t header_offset) {
  ByteReader in = entries_at(unit, header_offset);
  return read_unit_header(unit, in) && read_unit_entry(unit, in);
}

}  // namespace

std::unique_ptr<debug_file> open_debug_file(const std::optional<std::string>& path) {
  OwnedFile file{path ? qiv_openr(*path) : nullptr};
  if (file == nullptr) return nullptr;
  file->flags.set(QIV_FILE_DECOMPRESS);
  if (!qiv_check_format(*file, qiv_format::object)) return nullptr;
  return std::make_unique<debug_file>(std::move(file));
}

void read_units(debug_file& file) {
  auto in = has_debug_info(file.sections.file()) ? file.sections.read_section(section_id::info, 0)
                                                 : std::nullopt;
  if (!in) return;
  file.entries = in->rest();
  while (!in->at_end()) {
    const uint64_t start = in->position();
    const initial_length length = read_initial_length(*in);
    const uint64_t header_offset = in->position();
    in->skip(length.length);
    if (!in->ok() || length.length == 0) return;

    comp_unit unit{
        .owner = &file, .start = start, .end = in->position(), .offset_size = length.offset_size};
    if (parse_comp_unit(unit, header_offset)) file.units.push_back(std::move(unit));
  }
}

debug_file* alternate_of(debug_file& file) {
  if (std::exchange(file.alternate_was_sought, true)) return file.alternate.get();
  file.alternate =
      open_debug_file(qiv_follow_zem_debugaltlink(file.sections.file(), debug_directory));
  if (file.alternate == nullptr) return nullptr;
  // An alternate has no alternate of its own, which also ends a file that names itself.
  file.alternate->alternate_was_sought = true;
  read_units(*file.alternate);
  return file.alternate.get();
}

comp_unit* unit_holding(debug_file& file, uint64_t offset) {
  const auto unit = std::partition_point(file.units.begin(), file.units.end(),
                                         [&](const comp_unit& each) { return each.end <= offset; });
  return unit != file.units.end() && unit->start <= offset ? &*unit : nullptr;
}

ByteReader entries_at(const comp_unit& unit, uint64_t offset) {
  return ByteReader{unit.owner->entries.first(unit.end)}.at(offset);
}

bool comp_unit_read_line_and_symbols(comp_unit& unit) {
  if (!std::exchange(unit.was_read, true)) {
    unit.lines = line_table_of(unit);
    if (unit.lines != nullptr && !scan_unit_for_symbols(unit)) unit.lines = nullptr;
  }
  return unit.lines != nullptr;
}

std::string_view comp_unit_file_name(comp_unit& unit, uint64_t number) {
  const line_info_table* table = line_table_of(unit);
  if (table == nullptr) return {};
  const auto [place, is_new] = unit.file_names.try_emplace(number);
  if (is_new) place->second = concat_filename(*table, number, unit.directory);
  return place->second;
}

}  // namespace qiv::dwarf
