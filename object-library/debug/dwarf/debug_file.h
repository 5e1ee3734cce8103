// One file's debugging information, as a list of compilation units. Only each unit's first entry is
// read at the start; its lines and its functions are read when a query first needs them.

#pragma once

#include <deque>
#include <map>
#include <memory>

#include "object-library/core/open_close.h"
#include "object-library/debug/dwarf/abbreviations.h"
#include "object-library/debug/dwarf/functions.h"
#include "object-library/debug/dwarf/line_table.h"
#include "object-library/debug/dwarf/sections.h"

namespace qiv::dwarf {

// Searched for separate and alternate debug files, after the usual places.
inline constexpr std::string_view debug_directory = "/tessary/lib/debug";

struct debug_file;

struct comp_unit {
  debug_file* owner = nullptr;
  uint64_t start = 0;  // the offset of its header, from which its references count
  uint64_t end = 0;
  uint64_t first_child = 0;  // the offset of the entry after the unit's own
  uint16_t version = 0;
  uint8_t address_size = 0;
  uint8_t offset_size = 0;
  const abbrev_table* abbrevs = nullptr;

  std::string_view directory;
  std::optional<uint64_t> line_offset;
  qiv_vma base_address = 0;
  std::vector<address_range> ranges;

  bool was_read = false;
  const line_info_table* lines = nullptr;  // null until it is read, and when it is damaged
  unit_symbols symbols;
  std::map<uint64_t, std::string> file_names;  // whole paths, made as they are asked for
};

struct debug_file {
  explicit debug_file(qiv_file& file) : sections(file) {}
  explicit debug_file(OwnedFile file) : own_file(std::move(file)), sections(*own_file) {}

  OwnedFile own_file;  // when the reader opened it
  DebugSections sections;
  Bytes entries;
  std::deque<comp_unit> units;

  // By their offsets, since units may share them.
  std::map<uint64_t, std::optional<abbrev_table>> abbrev_tables;
  std::map<uint64_t, std::optional<line_info_table>> line_tables;
  std::unordered_map<uint64_t, declaration> abstract_instances;

  bool alternate_was_sought = false;
  std::unique_ptr<debug_file> alternate;
};

// Opens an object at that path, if there is one. Its units are not read yet.
std::unique_ptr<debug_file> open_debug_file(const std::optional<std::string>& path);

// Reads the header and the first entry of each unit. A damaged unit is reported and left out.
void read_units(debug_file& file);

// The file that holds what several files have in common, or null.
debug_file* alternate_of(debug_file& file);

comp_unit* unit_holding(debug_file& file, uint64_t offset);

// A reader of the unit's entries, standing at that offset in the section.
util::ByteReader entries_at(const comp_unit& unit, uint64_t offset);

// Reads them on the first call. False when the unit has no lines, or is damaged.
bool comp_unit_read_line_and_symbols(comp_unit& unit);

// The whole path of the file with that number in the unit's line table.
std::string_view comp_unit_file_name(comp_unit& unit, uint64_t number);

}  // namespace qiv::dwarf
