// The record that holds every operand, data value and symbol value: an operator, up to two symbols
// and a number. What is too complex for one record is split, and each piece becomes the value of an
// anonymous symbol that the record above it refers to. Symbols hold such records and fixups make
// such symbols, so the record lies below them; the parser that builds records lies above.

#pragma once

#include <cstdint>

#include "assembler/values.h"

namespace kel {

struct symbol;

enum class expr_op : uint8_t {
  illegal,
  absent,
  constant,    // add_number
  symbol,      // add_symbol + add_number
  symbol_rva,  // the same, relative to the image base
  register_,   // add_number is the register's number
  big,         // add_number digits of `big_number`; a float in `generic_flonum` if not above 0

  // The operator applied to add_symbol, plus add_number.
  uminus,
  bit_not,
  logical_not,

  // add_symbol and op_symbol under the operator, plus add_number. A comparison that holds gives all
  // ones, a logical operator 1.
  multiply,
  divide,
  modulus,
  lshift,
  rshift,
  bit_ior,
  bit_or_not,
  bit_xor,
  bit_and,
  add,
  subtract,
  eq,
  ne,
  lt,
  le,
  ge,
  gt,
  logical_and,
  logical_or,
  index,

  // The target gives these their meaning.
  first_target = 30,
  last_target = 61,
};

constexpr bool is_unary(expr_op op) { return op >= expr_op::uminus && op <= expr_op::logical_not; }
constexpr bool is_binary(expr_op op) {
  return op >= expr_op::multiply && op <= expr_op::logical_or;
}

struct expression {
  symbol* add_symbol = nullptr;
  symbol* op_symbol = nullptr;
  kel_value add_number = 0;
  expr_op op = expr_op::illegal;
  bool is_unsigned : 1 = false;  // clear once a constant was negated
  bool extra_bit : 1 = false;    // a 33rd bit, which tells -1 from 0xffffffff
  uint16_t target_word = 0;      // free for the target's use
};

constexpr expression constant_expression(kel_value value) {
  return {.add_number = value, .op = expr_op::constant};
}

constexpr expression symbol_expression(symbol& sym, kel_value offset = 0) {
  return {.add_symbol = &sym, .add_number = offset, .op = expr_op::symbol};
}

constexpr expression binary_expression(symbol& left, expr_op op, symbol& right) {
  return {.add_symbol = &left, .op_symbol = &right, .op = op};
}

constexpr bool is_constant_zero(const expression& expr) {
  return expr.op == expr_op::constant && expr.add_number == 0;
}

constexpr bool is_negative_constant(const expression& expr) {
  return expr.op == expr_op::constant && expr.extra_bit;
}

constexpr bool is_missing(const expression& expr) {
  return expr.op == expr_op::illegal || expr.op == expr_op::absent;
}

constexpr bool is_big_integer(const expression& expr) {
  return expr.op == expr_op::big && as_signed(expr.add_number) > 0;
}

constexpr bool is_float(const expression& expr) {
  return expr.op == expr_op::big && as_signed(expr.add_number) <= 0;
}

// A constant with the sign that its 33rd bit gives it.
constexpr int64_t wide_value(const expression& constant) {
  return constant.add_number - (int64_t{constant.extra_bit} << 32);
}

// Arithmetic on 33 bits; `high_bit` is the amount's own 33rd.
constexpr void add_to_result(expression& expr, kel_value amount, bool high_bit) {
  expr.add_number += amount;
  expr.extra_bit = (expr.extra_bit != high_bit) != (expr.add_number < amount);
}

constexpr void subtract_from_result(expression& expr, kel_value amount, bool high_bit) {
  expr.extra_bit = (expr.extra_bit != high_bit) != (expr.add_number < amount);
  expr.add_number -= amount;
}

// A symbol whose value is the expression. It is in neither the table nor the list.
symbol& expr_build_symbol(const expression& expr);
symbol& expr_build_uconstant(kel_value value);
symbol& expr_build_dot();

}  // namespace kel
