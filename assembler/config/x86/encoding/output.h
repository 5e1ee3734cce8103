// Writes the finished instruction into the current section.

#pragma once

#include "assembler/config/x86/encoding/instruction_bytes.h"

namespace kel::x86 {

// Leaves the bytes in `out` too, which must be empty.
void output_insn(InstructionBytes& out);

// For an instruction that was encoded before, and needs no fixup and no frag of its own.
void output_known_bytes(util::Bytes bytes);

// The substitutes that some options ask for work on the top of the stack, which only 32-bit
// addressing can name. False after an error in 16-bit code.
bool check_stack_is_addressable();

}  // namespace kel::x86
