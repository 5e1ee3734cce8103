// One operand in Intel syntax: a register, a value, or "size ptr seg:[base + index*scale + value]"
// with its terms in any order. It is recorded exactly as its AT&T spelling would be.

#pragma once

#include "assembler/config/x86/instruction.h"

namespace kel::x86 {

// Whether the mnemonic's operand is the target of a branch, which no mark shows to be indirect.
inline bool has_branch_target() {
  const insn_template& row = insn.first_template();
  return is_relative_branch(row) || row.opcode_modifier.jump == jump_kind::far;
}

// Records the current operand in `insn`. There is a NUL at `end`. False after an error.
bool i386_intel_operand(char* start, char* end);

}  // namespace kel::x86
