// ".uleb128" and ".sleb128". A value that is not known yet becomes a frag whose size relaxation
// finds.

#pragma once

#include <cstdint>

#include "assembler/expressions/expression.h"

namespace kel {

void s_leb128(int is_signed);

void emit_leb128_expr(const expression& expr, bool is_signed);

}  // namespace kel
