// The operands that make up nearly all of a compiler's output, read without the expression parser:
// a number, or "size ptr seg:[base + scale*index + number]" with its terms in that order, where the
// size, the segment and all terms but one may be missing. No such form holds a comma or a bracket
// that is not closed, so the reader finds the end of the operand as well.

#pragma once

#include "assembler/config/x86/syntax/intel_simplify.h"

namespace kel::x86 {

// Gives what parsing and simplifying would, and returns the end of the operand: the ',' or the end
// of the text behind it. Null, with no message, for any other text.
char* read_plain_operand(char* start, expression& value, intel_state& parts);

}  // namespace kel::x86
