// ".byte" to ".octa" and ".rva", and the routine under them that stores one expression as
// little-endian bytes: at once if its value is known, and through a fixup if it is not.

#pragma once

#include <cstdint>

#include "assembler/expressions/expression.h"

namespace qiv {
struct qiv_section;
}

namespace kel {

// The argument of `s_byte` for values as wide as an address.
inline constexpr int address_sized = 0;

void s_byte(int size);
void s_rva(int size);

void emit_expression(const expression& expr, unsigned size);

qiv::qiv_section* parse_expression_keep_symbols(expression& expr);

}  // namespace kel
