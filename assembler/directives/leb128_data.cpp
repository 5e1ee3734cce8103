/*
 * Stores comma-separated expressions as LEB128 numbers in the current section. `s_leb128` parses
 * one value at a time and `emit_leb128_expr` picks its road: constants and big numbers are written
 * at once, anything else is left to relaxation. The digits of a big number lie in the shared
 * `big_number`, so each value is emitted before the next is parsed.
 */
#include "assembler/directives/leb128_data.h"

#include <algorithm>
#include <bit>

#include "assembler/debug_info_hooks.h"
#include "assembler/directives/integer_data.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/big_number.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/frag.h"
#include "assembler/fragments/leb128_encoding.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

// A signed constant has 33 bits, so that 0xffffffff and -1 stay apart.
void emit_constant(const expression& constant, bool is_signed) {
  const int64_t value = is_signed ? wide_value(constant) : constant.add_number;
  // The sizes differ because a signed number needs room for its sign bit: 64 takes one byte
  // unsigned (0x40) but two signed (0xc0 0x00).
  const unsigned size =
      is_signed ? leb128_count_signed(value) : leb128_size(constant.add_number, false);
  leb128_write_groups(value, {frag_append_fixed(size), size});
}

// Only a number that was negated or complemented can be negative.
void output_big_leb128(const expression& big, bool is_signed) {
  const std::span digits = std::span{big_number}.first(big.add_number);
  const bool negative = is_signed && !big.is_unsigned && (digits.back() & littlenum_top_bit) != 0;
  const auto bit_at = [&](size_t place) {
    const size_t index = place / littlenum_bits;
    // Places above the digits read as the sign, which fills up the last group.
    return index < digits.size() ? (digits[index] >> place % littlenum_bits & 1) != 0 : negative;
  };

  size_t bits = digits.size() * littlenum_bits;
  while (bits > 0 && bit_at(bits - 1) == negative) --bits;
  // `bits` now excludes the leading copies of the sign. With 70 bits left, an unsigned number
  // takes 10 groups of 7, and a signed one takes 11.
  const unsigned size = leb128_groups_for(is_signed ? bits + 1 : bits);

  const util::MutableBytes out{frag_append_fixed(size), size};
  size_t place = 0;
  for (uint8_t& byte : out) {
    byte = leb128_more_follows;
    for (unsigned bit = 0; bit < leb128_group_bits; ++bit) byte |= bit_at(place++) ? 1 << bit : 0;
  }
  // The loop marked every byte as continued; the last must not be.
  out.back() &= leb128_group_mask;
}

}  // namespace

void s_leb128(int is_signed) {
  do {
    emit_leb128_expr(parse_expression(), is_signed != 0);
  } while (accept_char(','));
  require_end_of_statement();
}

void emit_leb128_expr(const expression& expr, bool is_signed) {
  expression value = expr;
  make_storable(value);
  // In the absolute section a value counts as one byte, whatever its length.
  if (!admit_data(value, 1)) return;

  int size = eh_frame_leb128_size;
  const bool taken_over = eh_frame_check_advance(value, size);
  kel_check(!taken_over);
  i386_data_directive_hook(1);

  if (value.op == expr_op::constant) {
    emit_constant(value, is_signed);
  } else if (value.op == expr_op::big) {
    output_big_leb128(value, is_signed);
  } else {
    // The expression is wrapped in a symbol, so that it can be evaluated again once more is known.
    frag_add_variable(frag_kind::leb128, max_leb128_size, 0, is_signed ? 1 : 0,
                      &expr_build_symbol(value), 0);
  }
}

}  // namespace kel
