// ".uleb128" and ".sleb128". A value that is not known yet becomes a frag whose size relaxation
// finds.

#pragma once

#include <cstdint>

#include "assembler/expressions/expression.h"

namespace kel {

// The most bytes that a `kel_value` takes.
inline constexpr unsigned max_leb128_size = 5;

void s_leb128(int is_signed);

unsigned leb128_size(kel_value value, bool is_signed);

// Returns the number of bytes written.
unsigned leb128_encode(uint8_t* out, kel_value value, bool is_signed);

void emit_leb128_expr(const expression& expr, bool is_signed);

}  // namespace kel
