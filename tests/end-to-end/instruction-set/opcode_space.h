// Finds instructions by trying bytes on the decoder, with no knowledge of the assembler's tables.

#pragma once

#include <string>
#include <vector>

#include "tests/end-to-end/instruction-set/decoding.h"

namespace tests {

enum class Space { legacy, vex, xop, evex_0f, evex_0f38, evex_0f3a };

// One encoding for each form in the space: each operand size and vector length, a register and
// memory, and with EVEX each kind of masking, broadcast and rounding. The registers of an
// instruction differ, and a memory operand has an index and an 8-bit displacement.
std::vector<std::string> encodings_in(Space space, Mode mode);

}  // namespace tests
