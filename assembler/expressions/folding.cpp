#include "assembler/expressions/folding.h"

#include "assembler/expression_arithmetic.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/symbol.h"

namespace kel {
namespace {

void assume_zero(expression& big, util::FormatText if_integer, util::FormatText if_float) {
  kel_warn(is_float(big) ? if_float : if_integer);
  big.op = expr_op::constant;
  big.add_number = 0;
}

// The 33rd bit of `result`: whether it stands for a negative number when it is widened.
bool is_negative_result(expr_op op, int64_t left, int64_t right, kel_value result) {
  switch (op) {
    case expr_op::add: return left + right < 0;
    case expr_op::subtract: return left - right < 0;
    case expr_op::multiply: return left != 0 && right != 0 && (left < 0) != (right < 0);
    case expr_op::divide:
    case expr_op::modulus: {
      // These two read a large unsigned operand as negative, and may then have another result.
      const int64_t exact = op == expr_op::divide ? left / right : left % right;
      return static_cast<kel_value>(exact) == result ? exact < 0 : as_signed(result) < 0;
    }
    case expr_op::bit_ior: return (left | right) < 0;
    case expr_op::bit_xor: return (left ^ right) < 0;
    case expr_op::bit_and: return (left & right) < 0;
    default: return left < 0 && as_signed(result) < 0;
  }
}

void fold_constants(expr_op op, expression& left, expression right) {
  if (is_division(op) && right.add_number == 0) {
    kel_warn("division by zero");
    right = constant_expression(1);
  }
  const bool vanishes = is_shift(op) && !check_shift_count(right.add_number);
  const kel_value result = vanishes ? 0 : apply_binary(op, left.add_number, right.add_number);
  left.extra_bit = is_negative_result(op, wide_value(left), wide_value(right), result);
  left.add_number = result;
}

// Whether the difference of the two symbols is a plain number, now or at the end.
bool lie_together(const symbol& left, const symbol& right, const qiv::qiv_section* section) {
  return section_is_normal(section) && !S_FORCE_RELOC(left, false) && !S_FORCE_RELOC(right, false);
}

// `together` is what `lie_together` says of the two.
std::optional<kel_value> known_difference(symbol& left, symbol& right, bool together) {
  if (symbol_same(left, right)) return 0;
  if (!together) return std::nullopt;
  if (!symbol_is_constant(left) || !symbol_is_constant(right)) return std::nullopt;
  if (!frag_positions_may_be_fixed(*left.fragment, *right.fragment)) return std::nullopt;
  const kel_value at_left = S_GET_VALUE(left);
  return frag_position_distance(*right.fragment, S_GET_VALUE(right), *left.fragment, at_left);
}

void add_numbers(expr_op op, expression& left, const expression& right) {
  if (op == expr_op::add) {
    add_to_result(left, right.add_number, right.extra_bit);
  } else {
    subtract_from_result(left, right.add_number, right.extra_bit);
  }
}

void keep_operation(expr_op op, expression& left, const expression& right) {
  left.add_symbol = &expr_build_symbol(left);
  left.op_symbol = &expr_build_symbol(right);
  left.op = op;
  left.add_number = 0;
  left.is_unsigned = true;
  left.extra_bit = false;
}

qiv::qiv_section* combine_sections(expr_op op, qiv::qiv_section* left, qiv::qiv_section* right) {
  if (left == right) return left;
  for (qiv::qiv_section* dominant : {undefined_section, expression_section, register_section}) {
    if (left == dominant || right == dominant) return dominant;
  }
  if (left == absolute_section) return right;
  if (right != absolute_section && op != expr_op::subtract) {
    kel_error("operation combines symbols in different segments");
  }
  return left;
}

bool refers_forward(const expression& expr) {
  return expr.add_symbol != nullptr && S_IS_FORWARD_REF(*expr.add_symbol);
}

}  // namespace

qiv::qiv_section* fold_symbols(expr_op op, expression& left, qiv::qiv_section* left_section,
                               const expression& right, qiv::qiv_section* right_section) {
  if (op == expr_op::subtract && left_section == right_section) {
    symbol& minuend = *left.add_symbol;
    const bool together = lie_together(minuend, *right.add_symbol, left_section);
    if (const auto difference = known_difference(minuend, *right.add_symbol, together)) {
      add_numbers(op, left, right);
      add_to_result(left, *difference, as_signed(*difference) < 0);
      left.op = expr_op::constant;
      left.add_symbol = nullptr;
      return left_section;
    }
    if (together) left_section = right_section = absolute_section;
  }

  const bool is_additive = op == expr_op::add || op == expr_op::subtract;
  if (is_additive || (left.add_number == 0 && right.add_number == 0)) {
    if (is_additive) add_numbers(op, left, right);
    left.op = op;
    left.op_symbol = right.add_symbol;
  } else {
    keep_operation(op, left, right);
  }
  return combine_sections(op, left_section, right_section);
}

qiv::qiv_section* fold_binary(expr_op op, expression& left, qiv::qiv_section* left_section,
                              expression& right, qiv::qiv_section* right_section, expr_mode mode) {
  if (left.op == expr_op::big) {
    assume_zero(left, "left operand is a bignum; integer 0 assumed",
                "left operand is a float; integer 0 assumed");
  }
  if (right.op == expr_op::big) {
    assume_zero(right, "right operand is a bignum; integer 0 assumed",
                "right operand is a float; integer 0 assumed");
  }

  const bool is_deferred =
      mode == expr_mode::defer && (refers_forward(left) || refers_forward(right));
  const bool left_is_constant = left.op == expr_op::constant;
  const bool right_is_constant = right.op == expr_op::constant;
  if (is_deferred || left.op == expr_op::register_ || right.op == expr_op::register_) {
    keep_operation(op, left, right);
  } else if (left_is_constant && right_is_constant && is_binary(op)) {
    fold_constants(op, left, right);
  } else if (right_is_constant && (op == expr_op::add || op == expr_op::subtract)) {
    add_numbers(op, left, right);
  } else if (left_is_constant && op == expr_op::add) {
    left.op = right.op;
    left.add_symbol = right.add_symbol;
    left.op_symbol = right.op_symbol;
    add_numbers(op, left, right);
    return right_section;
  } else if (left.op == expr_op::symbol && right.op == expr_op::symbol) {
    return fold_symbols(op, left, left_section, right, right_section);
  } else {
    keep_operation(op, left, right);
  }
  return combine_sections(op, left_section, right_section);
}

}  // namespace kel
