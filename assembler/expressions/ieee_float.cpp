#include "assembler/expressions/ieee_float.h"

#include <bit>

#include "assembler/fragments/frag.h"
#include "assembler/input/cursor.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

// Wide enough for every format.
__extension__ using Bits = unsigned __int128;

constexpr size_t guard_digits = 2;
constexpr ieee_words invalid_pattern = {0x7fff, 0xffff, 0xffff, 0xffff, 0xffff};
constexpr ieee_words extended_not_a_number = {0xffff, 0xc000, 0, 0, 0};

// Only the extended format stores the 1 in front of the point.
bool stores_integer_bit(ieee_format format) { return format.precision == ieee_extended.precision; }

int total_bits(ieee_format format) { return static_cast<int>(format.precision * littlenum_bits); }

int fraction_bits(ieee_format format) {
  return total_bits(format) - 1 - format.exponent_bits - (stores_integer_bit(format) ? 1 : 0);
}

int infinite_exponent(ieee_format format) { return (1 << format.exponent_bits) - 1; }

// The lowest biased exponent that is not refused as too small. Single and double take a few bits
// more than their subnormals reach, and make them 0.
int least_exponent(ieee_format format) {
  return -(fraction_bits(format) + ieee_extended.exponent_bits - format.exponent_bits);
}

// The place of the number's leading 1 in its digits.
int leading_bit(const flonum_view& number) {
  const size_t top = number.length - 1;
  return static_cast<int>(top * littlenum_bits + std::bit_width(number.storage[top])) - 1;
}

// `count` bits from the leading 1 down, and zeros where the digits end.
Bits flonum_next_bits(const flonum_view& number, int count) {
  Bits bits = 0;
  for (int place = leading_bit(number); count > 0; --place, --count) {
    bits <<= 1;
    if (place >= 0) bits |= number.storage[place / littlenum_bits] >> (place % littlenum_bits) & 1;
  }
  return bits;
}

// `magnitude` is the biased exponent above the fraction.
ieee_words pack(bool negative, Bits magnitude, ieee_format format) {
  Bits bits = magnitude;
  if (stores_integer_bit(format)) {
    const int shift = fraction_bits(format);
    const Bits exponent = magnitude >> shift;
    bits = (exponent << 1 | (exponent != 0 ? 1 : 0)) << shift | (magnitude - (exponent << shift));
  }
  if (negative) bits |= Bits{1} << (total_bits(format) - 1);

  ieee_words words{};
  for (size_t i = format.precision; i-- > 0; bits >>= littlenum_bits) {
    words[i] = static_cast<LITTLENUM>(bits);
  }
  return words;
}

ieee_words refuse() {
  kel_error("cannot create floating-point number");
  return invalid_pattern;
}

ieee_words round_to_format(const flonum_view& number, ieee_format format) {
  const bool negative = number.sign == flonum_sign::negative;
  if (number.length == 0) return pack(negative, 0, format);

  const int bias = infinite_exponent(format) / 2;
  const int exponent = number.exponent * int{littlenum_bits} + leading_bit(number) + bias;
  if (exponent >= infinite_exponent(format) || exponent < least_exponent(format)) return refuse();

  // A normal number's leading 1 adds the last 1 to its exponent, and so does a carry of rounding.
  const int subnormal_shift = exponent > 0 ? 0 : 1 - exponent;
  const int kept = fraction_bits(format) + 1 - subnormal_shift;
  const Bits significand = (flonum_next_bits(number, kept + 1) + 1) >> 1;
  const auto exponent_field = static_cast<Bits>(exponent + subnormal_shift - 1);
  return pack(negative, (exponent_field << fraction_bits(format)) + significand, format);
}

std::optional<ieee_format> format_for(char letter) {
  switch (util::to_lower(letter)) {
    case 'f': return ieee_single;
    case 'd': return ieee_double;
    case 'x': return ieee_extended;
    default: return std::nullopt;
  }
}

}  // namespace

ieee_words flonum_to_words(const flonum_view& number, ieee_format format) {
  const Bits infinity = static_cast<Bits>(infinite_exponent(format)) << fraction_bits(format);
  switch (number.sign) {
    case flonum_sign::not_a_number:
      return stores_integer_bit(format) ? extended_not_a_number : invalid_pattern;
    case flonum_sign::positive_infinity: return pack(false, infinity, format);
    case flonum_sign::negative_infinity: return pack(true, infinity, format);
    default: return round_to_format(number, format);
  }
}

parsed_float ieee_parse_float(const char* text, ieee_format format, flonum* exact) {
  std::array<LITTLENUM, ieee_extended.precision + guard_digits> storage{};
  flonum number{std::span{storage}.first(format.precision + guard_digits)};
  const atof_result read = atof_generic(text, ".", i386_char_sets.exponent_letters, number);
  if (read.status != atof_status::ok) return {refuse(), std::nullopt};
  if (exact != nullptr) flonum_copy(number.view(), *exact);
  return {flonum_to_words(number.view(), format), read.length};
}

parsed_float ieee_float_words(const char* text, char letter) {
  const std::optional<ieee_format> format = format_for(letter);
  return format ? ieee_parse_float(text, *format) : parsed_float{refuse(), std::nullopt};
}

float_literal ieee_float_to_bytes(char letter, word_order order) {
  const std::optional<ieee_format> format = format_for(letter);
  if (!format) return {.error = "Unrecognized or unsupported floating point constant"};

  const parsed_float parsed = ieee_float_words(input_position, letter);
  input_position += parsed.length.value_or(0);

  float_literal literal;
  for (size_t i = 0; i < format->precision; ++i) {
    const size_t word = order == word_order::most_significant_first ? i : format->precision - 1 - i;
    number_to_chars_littleendian(&literal.bytes[literal.size], parsed.words[word],
                                 sizeof(LITTLENUM));
    literal.size += sizeof(LITTLENUM);
  }
  return literal;
}

}  // namespace kel
