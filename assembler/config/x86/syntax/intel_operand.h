// One operand in Intel syntax: a register, a value, or "size ptr seg:[base + index*scale + value]"
// with its terms in any order. It is recorded exactly as its AT&T spelling would be.

#pragma once

namespace kel::x86 {

// Records the current operand in `insn`. There is a NUL at `end`. False after an error.
bool i386_intel_operand(char* start, char* end);

}  // namespace kel::x86
