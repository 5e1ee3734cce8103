// Binary floating-point numbers of any precision, and the reading of decimal text into them. Only
// integer arithmetic on 16-bit digits is used, so every host gets the same bits.

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "assembler/expressions/big_number.h"

namespace kel {

enum class flonum_sign : char {
  not_a_number = 0,
  positive = '+',
  negative = '-',
  positive_infinity = 'P',
  negative_infinity = 'N',
};

// The value is the first `length` digits, least significant first, times 65536^exponent. The record
// does not own its storage, whose size is its precision.
template <typename Digit>
struct basic_flonum {
  std::span<Digit> storage;
  size_t length = 0;  // 0 for the value zero
  int32_t exponent = 0;
  flonum_sign sign = flonum_sign::positive;

  constexpr std::span<Digit> digits() const { return storage.first(length); }
  constexpr basic_flonum<const Digit> view() const { return {storage, length, exponent, sign}; }
};

using flonum = basic_flonum<LITTLENUM>;
using flonum_view = basic_flonum<const LITTLENUM>;

// The float literal that the expression parser read last.
inline constinit flonum generic_flonum{std::span{big_number}.subspan(float_digits_start)};

// Both keep the most significant digits that the result has room for, and do not round.
void flonum_multiply(const flonum_view& a, const flonum_view& b, flonum& product);
void flonum_copy(const flonum_view& in, flonum& out);

enum class atof_status { ok = 0, exponent_overflow = 2 };

struct atof_result {
  size_t length;  // of the text that belongs to the number
  atof_status status;
};

// Reads a decimal number, "inf", "infinity" or "nan", at the precision of `result`.
atof_result atof_generic(const char* text, std::string_view decimal_point,
                         std::string_view exponent_letters, flonum& result);

}  // namespace kel
