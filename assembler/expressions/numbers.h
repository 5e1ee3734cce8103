// Operands that begin with a digit: integers of any radix and length, floating-point literals, and
// references to numbered labels. Each is read at `input_position`.

#pragma once

#include <cstddef>

#include "assembler/expressions/expression.h"

namespace kel {

// So many always fit in 32 bits.
inline constexpr size_t max_safe_decimal_digits = 9;

// Lets the first characters decide what kind of number it is.
void parse_number(expression& result);

// The digits of an integer, and its suffixes.
void integer_constant(unsigned radix, expression& result);

// The text behind "0" and the type letter.
void expr_float_constant(expression& result);

}  // namespace kel
