// Combines the two sides of a binary operator as the parser meets it. Constants are computed, a
// constant beside a symbol joins its number, and two labels a known distance apart give that
// distance. Anything else becomes the operator over two symbols.

#pragma once

#include "assembler/expressions/parser.h"

namespace kel {

// Leaves the result in `left`, and returns its section.
qiv::qiv_section* fold_binary(expr_op op, expression& left, qiv::qiv_section* left_section,
                              expression& right, qiv::qiv_section* right_section, expr_mode mode);

// What `fold_binary` does when both operands are `symbol` and the mode is not `defer`.
qiv::qiv_section* fold_symbols(expr_op op, expression& left, qiv::qiv_section* left_section,
                               const expression& right, qiv::qiv_section* right_section);

}  // namespace kel
