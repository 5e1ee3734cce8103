// Writes the finished instruction into the current section.

#pragma once

namespace kel::x86 {

void output_insn();

// The substitutes that some options ask for work on the top of the stack, which only 32-bit
// addressing can name. False after an error in 16-bit code.
bool check_stack_is_addressable();

}  // namespace kel::x86
