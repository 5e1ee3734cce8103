// Most values in an operand are a decimal number and nothing else, and need no expression parser.

#pragma once

#include <cstddef>

#include "assembler/values.h"

namespace kel::x86 {

struct plain_number {
  kel_value value = 0;
  char* end = nullptr;  // null when the text starts otherwise
};

// An optional minus sign and digits. What follows them is for the caller to judge.
inline plain_number scan_plain_number(char* text) {
  constexpr ptrdiff_t max_digits = 9;  // so many never overflow
  char* const digits = *text == '-' ? text + 1 : text;
  char* end = digits;
  kel_value value = 0;
  for (unsigned digit = 0; (digit = *end - '0') <= 9; ++end) value = value * 10 + digit;
  const ptrdiff_t count = end - digits;
  const bool is_octal = *digits == '0' && count > 1;
  if (count == 0 || count > max_digits || is_octal) return {};
  return {digits == text ? value : -value, end};
}

}  // namespace kel::x86
