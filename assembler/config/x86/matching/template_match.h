// Chooses the first template of the mnemonic that the operands fit.

#pragma once

#include "assembler/config/x86/instruction.h"

namespace kel::x86 {

// Copies it into `insn.tmpl`, turned round if the operands fit only that way, and returns its row.
// Null after an error. `mnemonic_suffix` is the one that was written as a letter.
const insn_template* match_template(size_suffix mnemonic_suffix);

}  // namespace kel::x86
