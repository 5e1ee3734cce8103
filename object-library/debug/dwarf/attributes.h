// The values of an entry, whatever form they are stored in, and the address ranges that several of
// them make up together.

#pragma once

#include "object-library/debug/dwarf/debug_file.h"
#include "object-library/debug/dwarf_constants.h"

namespace qiv::dwarf {

inline constexpr uint16_t oldest_version = 2;
inline constexpr uint16_t newest_version = 5;

// The length in front of a unit or a line table also tells how wide its offsets are.
struct initial_length {
  uint64_t length;
  uint8_t offset_size;
};

initial_length read_initial_length(util::ByteReader& in);

// The form decides which one of `number`, `text` and `block` has the value.
struct attribute {
  uint64_t name = 0;
  uint64_t form = 0;
  bool is_string = false;
  uint64_t number = 0;
  std::string_view text;
  Bytes block;
};

std::optional<attribute> read_attribute_value(const comp_unit& unit, const attribute_spec& spec,
                                              util::ByteReader& in);

// Passes each value of an entry to `visit`. False when one cannot be read.
bool read_attributes(const comp_unit& unit, const abbreviation& form, util::ByteReader& in,
                     util::FunctionRef<void(const attribute&)> visit);

// Gathers what an entry says of where its code lies.
struct code_extent {
  void note(const attribute& value);
  bool append_ranges(const comp_unit& unit, std::vector<address_range>& ranges) const;

  qiv_vma low = 0;
  std::optional<qiv_vma> high;
  bool high_is_size = false;
  std::optional<uint64_t> range_list;
};

}  // namespace qiv::dwarf
