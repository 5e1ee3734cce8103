// The front of an instruction: its prefixes, its pseudo-prefixes and its mnemonic.

#pragma once

namespace kel::x86 {

// Records the prefixes, the size suffix and the mnemonic's templates in `insn`. Returns where the
// operands begin, or null after an error.
char* parse_insn(char* statement);

}  // namespace kel::x86
