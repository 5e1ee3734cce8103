// Small DWARF sections written out by hand, of which a test replaces the part that it is about.

#pragma once

#include "tests/support/hex.h"
#include "tests/support/objects.h"

namespace tests {

inline constexpr qiv::qiv_section_flags debug_flags =
    qiv::QIV_SECTION_DEBUGGING | qiv::QIV_SECTION_READONLY | qiv::QIV_SECTION_HAS_CONTENTS;

inline std::string word(uint64_t value) {
  std::array<uint8_t, 4> bytes{};
  util::store_little_endian(bytes.data(), bytes.size(), value);
  return std::string{util::as_text(bytes)};
}

inline std::string with_length(const std::string& bytes) { return word(bytes.size()) + bytes; }

// As it stands: the function "f" at addresses 0 to 3, all on line 7 of "a.c". The fields are hex.
struct HandmadeDwarf {
  std::string unit_header = "0400 00000000 04";
  std::string unit_attributes = "1017";  // the offset of the line program
  std::string unit_values = "00000000";
  std::string function_attributes = "0308";  // its name; the addresses follow
  std::string function_values = "6600";
  std::string line_header = "0400 00000000 01 01 01 fb 0e 0d 000101010100000001000001";
  std::string line_files = "00 612e6300 000000 00";
  std::string line_program = "000502 00000000 0306 01 0204 000101";
  std::vector<SectionSpec> more_sections;

  ObjectSpec object() const {
    ObjectSpec spec{.sections = {
                        {".text", code_flags, "code"},
                        {".debug_abbrev", debug_flags,
                         from_hex("011101" + unit_attributes + "0000 022e00" + function_attributes +
                                  "1101 120b 0000 00")},
                        {".debug_info", debug_flags,
                         with_length(from_hex(unit_header + "01" + unit_values + "02" +
                                              function_values + "00000000 04 00"))},
                        {".debug_line", debug_flags,
                         with_length(from_hex(line_header + line_files + line_program))},
                    }};
    spec.sections.insert(spec.sections.end(), more_sections.begin(), more_sections.end());
    return spec;
  }
};

}  // namespace tests
