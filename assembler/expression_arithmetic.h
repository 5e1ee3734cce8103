// What the operators do to 32-bit values. The parser, early folding and final resolution differ in
// when they apply an operator, but all take the result from here, so it lies below the symbols
// whose resolution applies them as well as below the parser.

#pragma once

#include <string_view>

#include "assembler/expression_record.h"

namespace kel {

inline constexpr kel_value max_shift_count = 31;

constexpr bool is_division(expr_op op) { return op == expr_op::divide || op == expr_op::modulus; }
constexpr bool is_shift(expr_op op) { return op == expr_op::lshift || op == expr_op::rshift; }
constexpr bool is_equality(expr_op op) { return op == expr_op::eq || op == expr_op::ne; }

// Whether the operator makes a plain number of two addresses in one section.
constexpr bool compares_addresses(expr_op op) {
  return op == expr_op::subtract || (op >= expr_op::lt && op <= expr_op::gt);
}

constexpr kel_value comparison_result(bool holds) { return holds ? ~kel_value{0} : 0; }

kel_value apply_unary(expr_op op, kel_value operand);

// A divisor must not be 0. A shift count is taken modulo 32.
kel_value apply_binary(expr_op op, kel_value left, kel_value right);

// Warns of a count that shifts every bit out, and returns whether the count is usable.
bool check_shift_count(kel_value count);

// How messages spell a unary or binary operator.
std::string_view operator_spelling(expr_op op);

}  // namespace kel
