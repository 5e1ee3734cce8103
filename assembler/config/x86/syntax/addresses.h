// What both syntaxes do with a memory operand: work out its address size from its registers, and
// check that the processor can form such an address.

#pragma once

#include <string_view>

#include "assembler/config/x86/instruction.h"

namespace kel::x86 {

constexpr bool is_scale_factor(kel_value factor) {
  return factor == 1 || factor == 2 || factor == 4 || factor == 8;
}

// The address size of the current operand. Adds the prefix if it is not that of the code mode.
code_mode i386_addressing_mode();

// A second memory operand makes "movsd" and "cmpsd" the string instructions of those names. It
// narrows the templates to them, and returns false after an error in the first operand.
bool maybe_adjust_templates();

inline void report_too_many_memory_operands() {
  kel_error("too many memory references for `%s'", insn.first_template().name());
}

// Checks the base, the index and the scale, and counts the current operand as a memory operand.
bool record_memory_operand(std::string_view text);

// Whether the base and the index of the mnemonic's address are two values and not a sum.
bool has_split_address(const insn_template& row);

}  // namespace kel::x86
