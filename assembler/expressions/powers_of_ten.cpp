/*
 * Works from the number 1, multiplied or divided by 10 over and over in littlenums, lowest first,
 * then cuts it at the place that the exponent tables give. Both lookups go through one path, which
 * fills an entry's static vector on first use and finds it filled afterwards.
 */
#include "assembler/expressions/powers_of_ten.h"

#include <algorithm>
#include <vector>

namespace kel {
namespace {

constexpr size_t entry_count = last_power_of_ten_entry + 1;

// The place of each entry's lowest digit, which sets its precision.
constexpr std::array<int32_t, entry_count> positive_exponents = {0, 0, 0,  0,  0,   1,   2,
                                                                 4, 8, 24, 77, 183, 396, 821};
constexpr std::array<int32_t, entry_count> negative_exponents = {
    0, -20, -20, -20, -20, -20, -20, -20, -40, -80, -136, -242, -455, -880};

using Digits = std::vector<LITTLENUM>;

std::array<Digits, entry_count> positive_entries;
std::array<Digits, entry_count> negative_entries;

void multiply(Digits& digits, uint32_t factor, uint32_t addend) {
  if (const LITTLENUM carry = multiply_and_add(digits, factor, addend)) digits.push_back(carry);
}

void divide(Digits& digits, uint32_t divisor) {
  uint32_t remainder = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    // The remainder is below the divisor, so each quotient fits in one littlenum.
    remainder = remainder << littlenum_bits | digits[i];
    digits[i] = static_cast<LITTLENUM>(remainder / divisor);
    remainder %= divisor;
  }
  digits.resize(significant_length(digits));
}

Digits compute_entry(size_t entry, bool reciprocal, int32_t exponent) {
  // The value 1, with enough places behind the point for the entry and one more to round by.
  const int32_t places = std::max(-exponent, 0) + 1;
  Digits digits(places + 1);
  digits.back() = 1;

  // Entry 0 takes no step and stays 1; entry 4 takes 16 / 2 = 8 and gives 10^8.
  for (size_t tens = (size_t{1} << entry) / 2; tens > 0; --tens) {
    if (reciprocal) {
      divide(digits, 10);
    } else {
      multiply(digits, 10, 0);
    }
  }

  // The units lie at index `places`. Exponent -20 gives 21 - 20 = 1, exponent 24 gives 1 + 24 =
  // 25, so a digit to round by is always below.
  const auto lowest_kept = digits.begin() + places + exponent;
  const bool round_up = (lowest_kept[-1] & littlenum_top_bit) != 0;
  digits.erase(digits.begin(), lowest_kept);
  // Multiplying by 1 only carries the rounding upwards, with a new top digit if it runs over.
  multiply(digits, 1, round_up);
  return digits;
}

flonum_view table_entry(Digits& digits, size_t entry, bool reciprocal, int32_t exponent) {
  if (digits.empty()) digits = compute_entry(entry, reciprocal, exponent);
  return {digits, digits.size(), exponent};
}

}  // namespace

flonum_view flonum_table_pos(size_t entry) {
  return table_entry(positive_entries[entry], entry, false, positive_exponents[entry]);
}

flonum_view flonum_table_neg(size_t entry) {
  return table_entry(negative_entries[entry], entry, true, negative_exponents[entry]);
}

}  // namespace kel
