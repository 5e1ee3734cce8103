#include "assembler/directives/leb128_data.h"

#include <algorithm>
#include <bit>

#include "assembler/debug/advance_shrinking.h"
#include "assembler/directives/integer_data.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/big_number.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/frag.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

constexpr unsigned group_bits = 7;
constexpr uint8_t group_mask = 0x7f;
constexpr uint8_t more_follows = 0x80;

unsigned groups_for(size_t bits) {
  return static_cast<unsigned>(std::max<size_t>(1, (bits + group_bits - 1) / group_bits));
}

// The bits that differ from the sign, and the sign.
unsigned leb128_count_signed(int64_t value) {
  return groups_for(std::bit_width(static_cast<uint64_t>(value < 0 ? ~value : value)) + 1);
}

void write_groups(int64_t value, util::MutableBytes out) {
  for (uint8_t& byte : out) {
    byte = static_cast<uint8_t>(value | more_follows);
    value >>= group_bits;
  }
  out.back() &= group_mask;
}

// A signed constant has 33 bits, so that 0xffffffff and -1 stay apart.
void emit_constant(const expression& constant, bool is_signed) {
  const int64_t value = is_signed ? wide_value(constant) : constant.add_number;
  const unsigned size =
      is_signed ? leb128_count_signed(value) : leb128_size(constant.add_number, false);
  write_groups(value, {frag_append_fixed(size), size});
}

// Only a number that was negated or complemented can be negative.
void output_big_leb128(const expression& big, bool is_signed) {
  const std::span digits = std::span{big_number}.first(big.add_number);
  const bool negative = is_signed && !big.is_unsigned && (digits.back() & littlenum_top_bit) != 0;
  const auto bit_at = [&](size_t place) {
    const size_t index = place / littlenum_bits;
    return index < digits.size() ? (digits[index] >> place % littlenum_bits & 1) != 0 : negative;
  };

  size_t bits = digits.size() * littlenum_bits;
  while (bits > 0 && bit_at(bits - 1) == negative) --bits;
  const unsigned size = groups_for(is_signed ? bits + 1 : bits);

  const util::MutableBytes out{frag_append_fixed(size), size};
  size_t place = 0;
  for (uint8_t& byte : out) {
    byte = more_follows;
    for (unsigned bit = 0; bit < group_bits; ++bit) byte |= bit_at(place++) ? 1 << bit : 0;
  }
  out.back() &= group_mask;
}

}  // namespace

void s_leb128(int is_signed) {
  do {
    emit_leb128_expr(parse_expression(), is_signed != 0);
  } while (accept_char(','));
  require_end_of_statement();
}

unsigned leb128_size(kel_value value, bool is_signed) {
  return is_signed ? leb128_count_signed(as_signed(value)) : groups_for(std::bit_width(value));
}

unsigned leb128_encode(uint8_t* out, kel_value value, bool is_signed) {
  const unsigned size = leb128_size(value, is_signed);
  write_groups(is_signed ? int64_t{as_signed(value)} : int64_t{value}, {out, size});
  return size;
}

void emit_leb128_expr(const expression& expr, bool is_signed) {
  expression value = expr;
  make_storable(value);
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
    frag_add_variable(frag_kind::leb128, max_leb128_size, 0, is_signed ? 1 : 0,
                      &expr_build_symbol(value), 0);
  }
}

}  // namespace kel
