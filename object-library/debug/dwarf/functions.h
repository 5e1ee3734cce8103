// The functions and the static variables of a unit. An inlined call counts as a function too, which
// lies inside its caller.

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "object-library/debug/dwarf/address_index.h"

namespace qiv::dwarf {

struct comp_unit;

// What an entry says of itself, filled up from the entries that it refers to.
struct declaration {
  std::string_view plain_name;
  std::string_view linkage_name;
  comp_unit* file_unit = nullptr;  // whose line table numbers `file`
  uint64_t file = 0;
  uint32_t line = 0;

  std::string_view name() const { return linkage_name.empty() ? plain_name : linkage_name; }
};

struct function_info {
  declaration declared;
  std::vector<address_range> ranges;

  // For an inlined call.
  std::optional<size_t> caller;
  uint64_t call_file = 0;
  uint32_t call_line = 0;
};

struct variable_info {
  declaration declared;
  qiv_vma address = 0;
};

struct unit_symbols {
  std::vector<function_info> functions;
  std::vector<variable_info> variables;
  AddressIndex function_index;
};

// Fills the unit's `symbols`. False, after a message, when its entries are damaged.
bool scan_unit_for_symbols(comp_unit& unit);

// The innermost function at the address, or null.
const function_info* find_function(const unit_symbols& symbols, qiv_vma address);

}  // namespace qiv::dwarf
