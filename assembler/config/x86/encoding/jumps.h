// The branches whose target is part of the instruction. They take few prefixes, and the others are
// left out with a warning.

#pragma once

#include "assembler/config/x86/encoding/instruction_bytes.h"

namespace kel::x86 {

// A jump that relaxation will make short or long.
void output_relaxable_jump(InstructionBytes& out);

// Its bytes before the variable part, which its frag ends with. Outside the absolute section.
void output_known_jump(util::Bytes bytes, const relaxable_jump& jump);

// A relative branch with only one size of displacement.
void output_jump(InstructionBytes& out);

// A branch to a selector and an offset.
void output_interseg_jump(InstructionBytes& out);

}  // namespace kel::x86
