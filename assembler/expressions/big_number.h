// The one buffer behind every `big` expression: 16-bit digits, least significant first. The next
// big number that is read overwrites it.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kel {

using LITTLENUM = uint16_t;

inline constexpr unsigned littlenum_bits = 16;
inline constexpr LITTLENUM littlenum_ones = 0xffff;
inline constexpr LITTLENUM littlenum_top_bit = 0x8000;

// The most digits that an integer can have. The buffer is longer, because a float takes as many
// from `float_digits_start` on.
inline constexpr size_t big_number_max_digits = 20;
inline constexpr size_t float_digits_start = 6;

inline constinit std::array<LITTLENUM, float_digits_start + big_number_max_digits> big_number{};

// Sets the two lowest digits.
inline void store_big_number_word(uint32_t word) {
  big_number[0] = static_cast<LITTLENUM>(word);
  big_number[1] = static_cast<LITTLENUM>(word >> littlenum_bits);
}

// The number of digits without the zeros on top.
constexpr size_t significant_length(std::span<const LITTLENUM> digits) {
  size_t length = digits.size();
  while (length > 0 && digits[length - 1] == 0) --length;
  return length;
}

// The factor and the addend must each fit in a digit. Returns what is carried out of the top.
constexpr LITTLENUM multiply_and_add(std::span<LITTLENUM> digits, uint32_t factor,
                                     uint32_t addend) {
  uint32_t carry = addend;
  for (LITTLENUM& digit : digits) {
    carry += digit * factor;
    digit = static_cast<LITTLENUM>(carry);
    carry >>= littlenum_bits;
  }
  return static_cast<LITTLENUM>(carry);
}

constexpr void complement_digits(std::span<LITTLENUM> digits) {
  for (LITTLENUM& digit : digits) digit ^= littlenum_ones;
}

constexpr void negate_digits(std::span<LITTLENUM> digits) {
  complement_digits(digits);
  multiply_and_add(digits, 1, 1);
}

}  // namespace kel
