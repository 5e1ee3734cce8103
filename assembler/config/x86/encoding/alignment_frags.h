// With -malign-branch-boundary, marks the places where relaxation may insert bytes: no-ops before a
// branch or before a compare that may fuse with one, and idle prefixes on any other instruction.

#pragma once

#include "assembler/config/x86/branches/branch_frags.h"

namespace kel::x86 {

// Whether the instruction is one around which such frags are made.
inline bool aligns_branches() {
  return options.align_branch_power != 0 && current_section != absolute_section &&
         cpu_has(cpu_feature::i386);
}

// Adds the frag that the instruction calls for. Returns its record if it can take prefixes.
branch_padding* add_alignment_frag();

// Records how many prefixes the instruction has room for, and which.
void set_prefix_budget(branch_padding& padding, unsigned instruction_length);

// Ends the frag of an instruction that relaxation measures by its frag.
void end_instruction_frag();

inline constexpr unsigned max_instruction_length = 15;

}  // namespace kel::x86
