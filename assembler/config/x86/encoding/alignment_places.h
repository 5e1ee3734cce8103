// With -malign-branch-boundary, marks the places where relaxation may insert bytes: no-ops before a
// branch or before a compare that may fuse with one, and idle prefixes on any other instruction.
// Each is a place inside the current frag (fragments/insertion.h), not a frag of its own.

#pragma once

#include "assembler/config/x86/branches/branch_frags.h"

namespace kel::x86 {

// Whether the instruction is one around which such places are made.
inline bool aligns_branches() {
  return options.align_branch_power != 0 && current_section != absolute_section &&
         cpu_has(cpu_feature::i386);
}

// The place that the instruction calls for, if any, and the frag that holds it.
struct alignment_place {
  insertion* place = nullptr;
  frag* home = nullptr;
};

alignment_place add_alignment_place();

// Once the instruction is written: records how long it is, and for an ordinary instruction how
// many prefixes it has room for, and which.
void end_alignment_place(const alignment_place& made, unsigned instruction_length);

inline constexpr unsigned max_instruction_length = 15;

}  // namespace kel::x86
