// A unit's line program, run once and kept as rows: sequences of rising addresses, each row holding
// until the next.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "object-library/debug/dwarf/address_index.h"

namespace qiv::dwarf {

struct comp_unit;

struct line_info {
  qiv_vma address = 0;
  uint32_t file = 1;
  uint32_t line = 1;
  uint32_t discriminator = 0;
  uint8_t op_index = 0;
  bool end_sequence = false;
};

struct line_sequence {
  std::vector<line_info> rows;

  address_range range() const { return {rows.front().address, rows.back().address}; }
};

struct file_entry {
  std::string_view name;
  uint64_t directory = 0;
};

// Files and directories are numbered from 1.
struct line_info_table {
  std::vector<std::string_view> directories;
  std::vector<file_entry> files;
  std::vector<line_sequence> sequences;
  AddressIndex index;
};

// Nothing, after a message, when the program is damaged.
std::optional<line_info_table> read_line_table(const comp_unit& unit);

const line_info* find_row(const line_info_table& table, qiv_vma address);

std::string concat_filename(const line_info_table& table, uint64_t number,
                            std::string_view compilation_directory);

}  // namespace qiv::dwarf
