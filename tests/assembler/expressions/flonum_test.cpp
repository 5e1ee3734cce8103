// Decimal text to binary floating point, against the C library's correctly rounded conversions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "assembler/expressions/ieee_float.h"
#include "assembler/expressions/powers_of_ten.h"
#include "assembler/input/cursor.h"
#include "tests/support/hex.h"

namespace kel {
namespace {

// Gives the bytes in hex or, if the conversion fails, the error message, so that one comparison
// covers both outcomes.
std::string converted(std::string text, char letter,
                      word_order order = word_order::least_significant_first) {
  // The conversion takes its text from this global cursor and not from an argument. The cursor
  // points into this call's own copy of the text, so it has to be set again for each conversion.
  input_position = text.data();
  const float_literal literal = ieee_float_to_bytes(letter, order);
  if (!literal.error.empty()) return std::string{literal.error};
  return tests::to_hex(util::Bytes{literal.bytes.data(), literal.size});
}

// Shows the value as it lies in memory, which matches the default word order on a little-endian
// host. The size is passed in because an x87 `long double` has 10 bytes of value and padding
// behind them.
std::string bytes_of(const auto& value, size_t size) {
  return tests::to_hex(std::string_view{reinterpret_cast<const char*>(&value), size});
}

// With 25 digits, and a last one that is not 0 or 5, no number is a tie.
TEST(Flonum, RandomNumbersRoundToTheNearest) {
  std::mt19937 random{1};
  // One leading digit from 1 to 9, 23 random ones and the final 3 make up the 25 digits.
  const auto number = [&](int lowest_exponent, int highest_exponent) {
    std::string text = std::to_string(1 + random() % 9) + ".";
    for (int i = 0; i < 23; ++i) text += std::to_string(random() % 10);
    return text + "3e" +
           std::to_string(std::uniform_int_distribution{lowest_exponent, highest_exponent}(random));
  };
  for (int i = 0; i < 3000; ++i) {
    // The exponent ranges reach down into the subnormal numbers but stay below overflow: the
    // largest number here is just under 1e38, and a float goes up to about 3.4e38. The ranges for
    // the wider types are chosen alike.
    const std::string small = number(-45, 37);
    ASSERT_EQ(converted(small, 'f'), bytes_of(std::strtof(small.c_str(), nullptr), 4)) << small;
    const std::string middle = number(-323, 307);
    ASSERT_EQ(converted(middle, 'D'), bytes_of(std::strtod(middle.c_str(), nullptr), 8)) << middle;
#if defined(__x86_64__)
    const std::string large = number(-4950, 4931);
    ASSERT_EQ(converted(large, 'x'), bytes_of(std::strtold(large.c_str(), nullptr), 10)) << large;
#endif
  }
}

TEST(Flonum, WordOrderAndUnknownTypes) {
  // The float is 0x3dcccccd. Only the order of its 16-bit words changes, to 3dcc and then cccd,
  // while each word keeps its low byte first.
  EXPECT_EQ(converted("0.1", 'f', word_order::most_significant_first), "cc 3d cd cc");
  EXPECT_EQ(converted("0.1", 'q'), "Unrecognized or unsupported floating point constant");
}

TEST(Flonum, OnlyTheNumberIsConsumed) {
  // The length counts what was taken even where no number came of it: in `1e+x` the exponent's
  // letter and sign are consumed without a digit, and a lone sign counts as 1. `info` stops behind
  // `inf`, and `in` matches nothing.
  const std::pair<const char*, size_t> cases[] = {
      {"infinity,", 8}, {"info", 3}, {"-nano", 4}, {"1e+x", 3}, {"1.2.3", 3}, {"+", 1}, {"in", 0}};
  for (const auto& [text, length] : cases) {
    EXPECT_EQ(ieee_parse_float(text, ieee_double).length, length) << text;
  }
}

TEST(Flonum, TheTablesHaveTheirPrecision) {
  // The loop indexes both lists up to `last_power_of_ten_entry`, so a longer table needs longer
  // lists here.
  const size_t positive[] = {1, 1, 1, 1, 2, 3, 5, 10, 19, 30, 30, 30, 30, 30};
  const size_t negative[] = {1, 20, 20, 20, 19, 17, 14, 7, 14, 27, 30, 30, 30, 30};
  for (size_t entry = 0; entry <= last_power_of_ten_entry; ++entry) {
    EXPECT_EQ(flonum_table_pos(entry).length, positive[entry]) << entry;
    EXPECT_EQ(flonum_table_neg(entry).length, negative[entry]) << entry;
  }
  // A tenth is 0x0.1999..., so its last digit is rounded up.
  EXPECT_EQ(flonum_table_neg(1).digits().back(), 0x1999);
  // The digits are 16 bits wide and stored lowest first, so the front one carries the rounding.
  EXPECT_EQ(flonum_table_neg(1).digits().front(), 0x999a);
}

}  // namespace
}  // namespace kel
