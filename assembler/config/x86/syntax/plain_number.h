// Most values in an operand are a decimal number and nothing else, and need no expression parser.

#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "assembler/values.h"

namespace kel::x86 {

struct plain_number {
  kel_value value = 0;
  char* end = nullptr;  // null when the text starts otherwise
};

// An optional minus sign and at most `MaxDigits` digits, whose value fits in 32 bits. What
// follows them is for the caller to judge. Nine digits always fit.
template <ptrdiff_t MaxDigits = 9>
inline plain_number scan_plain_number(char* text) {
  char* const digits = *text == '-' ? text + 1 : text;
  char* end = digits;
  uint64_t value = 0;
  for (unsigned digit = 0; (digit = *end - '0') <= 9; ++end) value = value * 10 + digit;
  const ptrdiff_t count = end - digits;
  const bool is_octal = *digits == '0' && count > 1;
  if (count == 0 || count > MaxDigits || is_octal ||
      value > std::numeric_limits<kel_value>::max()) {
    return {};
  }
  const auto number = static_cast<kel_value>(value);
  return {digits == text ? number : -number, end};
}

}  // namespace kel::x86
