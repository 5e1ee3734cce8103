// Reads expressions at `input_position`, by precedence climbing. Whatever is known already is
// folded on the way; the rest is kept as a tree of expression symbols.

#pragma once

#include <string_view>

#include "assembler/expressions/expression.h"

namespace qiv {
struct qiv_section;
}

namespace kel {

enum class expr_mode : uint8_t {
  evaluate,  // as `normal`, and `expr_resolve` at the end
  normal,
  defer,  // symbols stay symbols, whatever their values are now
};

// Parses up to the first operator that binds no tighter than `rank`; 0 takes a whole expression.
// Returns the section of the result.
qiv::qiv_section* expr_parse(int rank, expression& result, expr_mode mode);

// A whole expression, for callers that do not need its section.
inline expression parse_expression(expr_mode mode = expr_mode::normal) {
  expression result;
  expr_parse(0, result, mode);
  return result;
}

// One operand with its unary operators.
qiv::qiv_section* expr_operand(expression& result, expr_mode mode);

// What `expr_operand` makes of a name that the target leaves to be a symbol's, with
// `input_position` behind it. `expr_symbol_operand` does the same for the symbol that such a name
// has led to (symbol_operand.h).
qiv::qiv_section* expr_symbol_name_operand(std::string_view name, expression& result,
                                           expr_mode mode);

// The number of one operand, whatever its kind.
kel_value expr_single_number();

// Reads a plain or double-quoted name and leaves `input_position` behind it, and behind its closing
// quote. The text is not changed; the result points into it, and is empty if no name stands there.
std::string_view expr_get_symbol_name();

// Folds an expression with the symbol values known now, and changes no symbol. Returns whether it
// is now a constant, a register or a symbol plus a number; if not, it is untouched.
bool expr_resolve(expression& expr);

void expr_begin();
void expr_set_precedence();

// Gives an operator of the target its precedence; rank 0 makes it no binary operator.
void expr_set_rank(expr_op op, int rank);

}  // namespace kel
