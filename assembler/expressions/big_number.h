// The one buffer behind every `big` expression: 16-bit digits, least significant first. The next
// big number that is read overwrites it.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

}  // namespace kel
