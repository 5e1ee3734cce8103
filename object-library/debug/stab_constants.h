// The stabs debugging format: the layout of an entry, and the type codes that are acted upon.

#pragma once

#include <cstdint>

namespace qiv {

// An entry is a string offset (4 bytes), a type (1), "other" (1), a description (2) and a value
// (4).
inline constexpr uint32_t stab_entry_size = 12;
inline constexpr uint32_t stab_type_offset = 4;
inline constexpr uint32_t stab_description_offset = 6;
inline constexpr uint32_t stab_value_offset = 8;

enum stab_type : uint8_t {
  N_UNDF = 0x00,    // heads a unit, with its entry count and the size of its strings
  N_FUN = 0x24,     // a function, or with an empty string its end
  N_STSYM = 0x26,   // a static variable with contents
  N_LCSYM = 0x28,   // a static variable without
  N_SLINE = 0x44,   // a line of code
  N_DSLINE = 0x46,  // a line of data
  N_BSLINE = 0x48,  // a line of zero-filled data
  N_SO = 0x64,      // the main source file, or its directory
  N_LSYM = 0x80,    // a local variable or a type
  N_BINCL = 0x82,   // the start of a header file's entries
  N_SOL = 0x84,     // a change of source file
  N_EINCL = 0xa2,   // the end of a header file's entries
  N_EXCL = 0xc2,    // stands for a header file's entries that were left out
};

}  // namespace qiv
