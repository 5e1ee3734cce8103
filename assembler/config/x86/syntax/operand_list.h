// The operands of an instruction: split at the commas, parsed in the syntax in force, and left in
// AT&T order.

#pragma once

namespace kel::x86 {

// False after an error.
bool parse_operands(char* text);

// Operands are numbered from 1 in messages.
void report_unbalanced_operand(int number);

}  // namespace kel::x86
