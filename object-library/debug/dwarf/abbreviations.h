// An entry in ".debug_info" is only a number and a run of values. The abbreviation of that number
// says what kind of entry it is, and the name and form of each value.

#pragma once

#include <vector>

#include "object-library/debug/dwarf/sections.h"

namespace qiv::dwarf {

struct attribute_spec {
  uint64_t name = 0;
  uint64_t form = 0;
  int64_t implicit_constant = 0;
};

struct abbreviation {
  uint64_t tag = 0;
  bool has_children = false;
  std::vector<attribute_spec> attributes;
};

using abbrev_table = std::unordered_map<uint64_t, abbreviation>;

std::optional<abbrev_table> read_abbrevs(DebugSections& sections, uint64_t offset);

// Null, after a message, when the table lacks the number.
const abbreviation* find_abbrev(const abbrev_table& table, uint64_t number);

}  // namespace qiv::dwarf
