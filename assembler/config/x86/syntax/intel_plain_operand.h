// The operands that make up nearly all of a compiler's output, read without the expression parser:
// a number, or "size ptr seg:[base + scale*index + number]" with its terms in that order, where the
// size, the segment and all terms but one may be missing.

#pragma once

#include "assembler/config/x86/syntax/intel_simplify.h"

namespace kel::x86 {

// Gives what parsing and simplifying would. False, with no message, for any other text.
bool read_plain_operand(char* start, const char* end, expression& value, intel_state& parts);

}  // namespace kel::x86
