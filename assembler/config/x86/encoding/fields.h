// The displacement and immediate fields of an instruction: a number where the value is known, and a
// relocation where it is not.

#pragma once

#include "assembler/config/x86/encoding/instruction_bytes.h"

namespace kel::x86 {

void output_disp(InstructionBytes& out);
void output_imm(InstructionBytes& out);

// The value cut to `size` bytes, with a warning if that loses more than its sign.
kel_value offset_in_range(kel_value value, unsigned size);

}  // namespace kel::x86
