// One operand in AT&T syntax: "%reg", "$value", or "%seg:displacement(%base,%index,scale)", with a
// "*" in front of the target of an indirect branch.

#pragma once

namespace kel::x86 {

// Records the current operand in `insn`. There is a NUL at `end`. False after an error.
bool parse_att_operand(char* start, char* end);

}  // namespace kel::x86
