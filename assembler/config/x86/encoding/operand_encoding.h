// Decides where each operand of a matched instruction goes: into the opcode, the ModRM and SIB
// bytes, a vector prefix or an immediate byte, or nowhere.

#pragma once

namespace kel::x86 {

// False after an error.
bool process_operands();

// In 64-bit code, turns the REX bits that the operands need into a prefix.
void add_rex_prefix();

}  // namespace kel::x86
