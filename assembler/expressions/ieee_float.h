// Rounds a flonum to an IEEE 754 format: single, double or the 80-bit extended format of the x87.
// The first bit beyond the fraction alone decides the rounding, so a tie goes away from zero.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "assembler/expressions/flonum.h"

namespace kel {

struct ieee_format {
  size_t precision;  // in 16-bit words
  int exponent_bits;
};

inline constexpr ieee_format ieee_single{2, 8};
inline constexpr ieee_format ieee_double{4, 11};
inline constexpr ieee_format ieee_extended{5, 15};

// Most significant word first; a format uses as many as its precision.
using ieee_words = std::array<LITTLENUM, ieee_extended.precision>;

// A number that the format cannot hold is reported, and gives a pattern that is no valid number.
ieee_words flonum_to_words(const flonum_view& number, ieee_format format);

struct parsed_float {
  ieee_words words;
  std::optional<size_t> length;  // of the text; none if its exponent is out of all range
};

// `exact`, if given, receives the number before it is rounded.
parsed_float ieee_parse_float(const char* text, ieee_format format, flonum* exact = nullptr);

// The same for a type letter: 'f', 'd' or 'x' in either case.
parsed_float ieee_float_words(const char* text, char letter);

// A float as it goes into the object, or why there is none.
struct float_literal {
  std::array<uint8_t, 12> bytes{};
  size_t size = 0;
  std::string_view error;
};

enum class word_order { least_significant_first, most_significant_first };

// Converts the number at `input_position` and moves past it.
float_literal ieee_float_to_bytes(char letter, word_order order);

}  // namespace kel
