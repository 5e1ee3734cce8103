#include <array>

#include "assembler/expression_arithmetic.h"
#include "assembler/messages/value_range.h"

namespace kel {

kel_value apply_unary(expr_op op, kel_value operand) {
  switch (op) {
    case expr_op::uminus: return 0 - operand;
    case expr_op::bit_not: return ~operand;
    case expr_op::logical_not: return operand == 0;
    default: kel_internal_error();
  }
}

kel_value apply_binary(expr_op op, kel_value left, kel_value right) {
  // In 64 bits, the most negative value can be divided by -1.
  const int64_t signed_left = as_signed(left);
  const int64_t signed_right = as_signed(right);
  switch (op) {
    case expr_op::multiply: return left * right;
    case expr_op::divide: return static_cast<kel_value>(signed_left / signed_right);
    case expr_op::modulus: return static_cast<kel_value>(signed_left % signed_right);
    case expr_op::lshift: return left << (right & max_shift_count);
    case expr_op::rshift: return left >> (right & max_shift_count);
    case expr_op::bit_ior: return left | right;
    case expr_op::bit_or_not: return left | ~right;
    case expr_op::bit_xor: return left ^ right;
    case expr_op::bit_and: return left & right;
    case expr_op::add: return left + right;
    case expr_op::subtract: return left - right;
    case expr_op::eq: return comparison_result(left == right);
    case expr_op::ne: return comparison_result(left != right);
    case expr_op::lt: return comparison_result(signed_left < signed_right);
    case expr_op::le: return comparison_result(signed_left <= signed_right);
    case expr_op::ge: return comparison_result(signed_left >= signed_right);
    case expr_op::gt: return comparison_result(signed_left > signed_right);
    case expr_op::logical_and: return left != 0 && right != 0;
    case expr_op::logical_or: return left != 0 || right != 0;
    default: kel_internal_error();
  }
}

bool check_shift_count(kel_value count) {
  if (count <= max_shift_count) return true;
  kel_warn_value_out_of_range("shift count", as_signed(count), 0, max_shift_count, {});
  return false;
}

std::string_view operator_spelling(expr_op op) {
  static constexpr std::array spellings = {
      "-", "~", "!", "*",  "/",  "%", "<<", ">>", "|", "|~", "^",
      "&", "+", "-", "==", "!=", "<", "<=", ">=", ">", "&&", "||"};
  kel_check(is_unary(op) || is_binary(op));
  return spellings[static_cast<size_t>(op) - static_cast<size_t>(expr_op::uminus)];
}

}  // namespace kel
