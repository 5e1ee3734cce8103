// Thin checks around the expression parser.

#include "assembler/directives/operands.h"

#include "assembler/expressions/lone_decimal.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/cursor.h"
#include "assembler/messages/messages.h"
#include "assembler/symbols/symbol.h"

namespace kel {
namespace {

qiv::qiv_section* assume_address_zero(expression& expr) {
  expr = constant_expression(0);
  return absolute_section;
}

}  // namespace

// On failure only `add_number` is cleared. `expr.op` keeps what was parsed, so a caller can still
// tell an absent operand from a written 0.
kel_value parse_absolute_expr(expression& expr) {
  expr_parse(0, expr, expr_mode::evaluate);
  if (expr.op != expr_op::constant) {
    if (expr.op != expr_op::absent) kel_error("bad or irreducible absolute expression");
    expr.add_number = 0;
  }
  return expr.add_number;
}

kel_value parse_absolute_value() {
  if (const std::optional<kel_value> number = expr_lone_decimal()) return *number;
  expression expr;
  return parse_absolute_expr(expr);
}

// A sign or a symbol is no digit: before "-1" nothing is returned, and only blanks have been
// passed.
std::optional<kel_value> parse_optional_number() {
  skip_blank();
  if (!util::is_digit(*input_position)) return std::nullopt;
  return parse_absolute_value();
}

value_and_delimiter parse_absolute_then_char() {
  const kel_value value = parse_absolute_value();
  // From "4,8" this returns 4 and ',' with the cursor on the 8. A character that ends the
  // statement is returned but left unread, for the caller's own end check.
  return {value, at_statement_end() ? *input_position : *input_position++};
}

// Both refused kinds become constant 0 in the absolute section, so section and expression still
// agree.
qiv::qiv_section* parse_address_expr(expression& expr) {
  qiv::qiv_section* section = expr_parse(0, expr, expr_mode::normal);
  if (!is_missing(expr) && expr.op != expr_op::big) return section;
  kel_error("expected address expression");
  return assume_address_zero(expr);
}

qiv::qiv_section* undefined_symbol_zero(expression& expr) {
  // A symbol in `expression_section` is not named in the warning.
  if (expr.add_symbol != nullptr && S_GET_SEGMENT(*expr.add_symbol) != expression_section) {
    kel_warn("symbol \"%s\" undefined; zero assumed", S_GET_NAME(*expr.add_symbol));
  } else {
    kel_warn("some symbol undefined; zero assumed");
  }
  return assume_address_zero(expr);
}

}  // namespace kel
