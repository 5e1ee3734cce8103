// A row is recorded when an instruction is emitted, with the location that the last ".loc" left
// pending or, for automatic rows, that of the statement itself.

#include "assembler/debug/line_rows.h"

#include <algorithm>

#include "assembler/debug/dwarf_lines.h"
#include "assembler/debug/file_table.h"
#include "assembler/debug/line_views.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/input_stack.h"
#include "assembler/settings.h"

namespace kel {

namespace {

struct {
  std::deque<line_section_rows> sections;
  line_location current;
  bool loc_pending = false;
  bool loc_seen = false;
  uint32_t last_file = UINT32_MAX;
  uint32_t last_line = UINT32_MAX;
} state;

bool rows_are_automatic() { return settings.debug_info_kind == debug_format::dwarf; }

void set_pending(bool pending) {
  state.loc_pending = pending;
  line_row_wanted = pending || rows_are_automatic();
}

line_row_list& get_line_subseg(qiv::qiv_section* section, int32_t subsection) {
  line_section_rows*& rows = section_info_of(section)->line_entries;
  if (rows == nullptr) {
    rows = &state.sections.emplace_back();
    rows->section = section;
  }
  return rows->subsections[subsection];
}

// Code stays in one subsection for long, so the list of the last row is kept at hand. The lists
// never move until they are joined.
struct {
  qiv::qiv_section* section = nullptr;
  int32_t subsection = 0;
  line_row_list* rows = nullptr;
} last_list;

line_row_list& current_rows() {
  if (last_list.rows == nullptr || last_list.section != current_section ||
      last_list.subsection != current_subsection) {
    last_list = {current_section, current_subsection,
                 &get_line_subseg(current_section, current_subsection)};
  }
  return *last_list.rows;
}

void line_row_append(const line_row& row) {
  if (!current_section->flags.has_all(qiv::QIV_SECTION_LOAD | qiv::QIV_SECTION_CODE) ||
      !section_is_normal(current_section)) {
    if (rows_are_automatic()) return;
    kel_warn("dwarf line number information for %s ignored", current_section->name);
    return;
  }
  line_row_list& rows = current_rows();
  rows.push_back(row);

  // What comes before a subsection's first row is not known until the end.
  if (row.view() != nullptr && rows.size() > 1) {
    set_or_check_view(rows, rows.size() - 1, current_section);
  }
}

// A ".loc" with line 0 makes its row, since compilers mark code of no source line that way; only
// the rows made for assembly source skip it.
void line_row_record_at(kel_value offset, const line_location& location) {
  if (location.line == 0 && rows_are_automatic()) return;
  const bool repeats = location.line == state.last_line && location.file == state.last_file;
  if (repeats && rows_are_automatic()) return;
  state.last_line = location.line;
  state.last_file = location.file;
  line_row_append({{current_frag, offset}, location});
}

line_location line_location_now() {
  if (!rows_are_automatic()) return state.current;
  const source_position where = kel_where();
  return {.file = file_table_automatic_slot(where.file),
          .line = where.line,
          .isa = state.current.isa,
          .discriminator = state.current.discriminator};
}

// Clears what holds for one row only.
void line_location_consume() {
  set_pending(false);
  state.current.flags &= LINE_IS_STMT;
  state.current.discriminator = 0;
  state.current.view = nullptr;
}

void join_subsections(line_section_rows& section) {
  line_row_list& rows = section.rows;
  for (auto& [number, subsection] : section.subsections) {
    if (rows.empty()) {
      rows = std::move(subsection);
      continue;
    }
    rows.push_back(subsection.front());
    if (rows.back().view() != nullptr) {
      set_or_check_view(rows, rows.size() - 1, section.section);
    }
    rows.append(subsection, 1);
  }
  section.subsections.clear();

  // Last, because any of the other rows may turn out to need the first one's view.
  if (rows.front().view() != nullptr) set_or_check_view(rows, 0, section.section);
}

// The parts of a location that few rows have. They are given back with the rows.
struct rare_location {
  uint32_t isa = 0;
  uint32_t discriminator = 0;
  symbol* view = nullptr;
};

std::deque<rare_location> rare_locations;

}  // namespace

void line_row::keep_rare_part(const line_location& location) {
  rare_locations.push_back({location.isa, location.discriminator, location.view});
  rare_ = static_cast<uint32_t>(rare_locations.size());
}

void line_row::add_rare_part(line_location& location) const {
  const rare_location& rare = rare_locations[rare_ - 1];
  location.isa = rare.isa;
  location.discriminator = rare.discriminator;
  location.view = rare.view;
}

symbol* line_row::view() const { return rare_ != 0 ? rare_locations[rare_ - 1].view : nullptr; }

void line_row::set_view(symbol& view) {
  if (rare_ == 0) {
    rare_locations.emplace_back();
    rare_ = static_cast<uint32_t>(rare_locations.size());
  }
  rare_locations[rare_ - 1].view = &view;
}

void line_row_list::grow() {
  if (capacity_ != 0 && capacity_ < block_rows) {
    const size_t larger = std::min(2 * capacity_, block_rows);
    auto first = std::make_unique<line_row[]>(larger);
    std::copy_n(blocks_.front().get(), size_, first.get());
    blocks_.front() = std::move(first);
    capacity_ = larger;
    return;
  }
  const size_t added = capacity_ == 0 ? first_block_rows : block_rows;
  blocks_.push_back(std::make_unique<line_row[]>(added));
  capacity_ += added;
}

void line_row_list::append(const line_row_list& other, size_t first) {
  for (size_t index = first; index < other.size(); ++index) push_back(other[index]);
}

void dwarf2_begin() {
  if (settings.cie_version_requested == -1) settings.cie_version_requested = 1;
  set_pending(false);
}

void line_row_record_instruction(kel_value size) {
  if (rows_are_automatic() && !input_scrub_any_file_seen()) return;
  line_row_record_at(frag_current_octets() - size, line_location_now());
  line_location_consume();
}

std::deque<line_section_rows>& sections_with_rows() { return state.sections; }

line_location& current_line_location() { return state.current; }

void line_location_announce() {
  stop_automatic_rows();
  state.loc_seen = true;
  set_pending(true);
  if (state.current.view != nullptr) line_location_flush();
}

void line_location_flush() {
  if (state.loc_pending) line_row_record_instruction(0);
}

bool any_location_announced() { return state.loc_seen; }

void stop_automatic_rows() {
  settings.debug_info_kind = debug_format::none;
  set_pending(state.loc_pending);
}

void line_rows_join() {
  last_list = {};
  for (line_section_rows& section : state.sections) join_subsections(section);
}

void line_rows_release() {
  last_list = {};
  for (line_section_rows& section : state.sections) section.rows = {};
  rare_locations = {};
}

}  // namespace kel
