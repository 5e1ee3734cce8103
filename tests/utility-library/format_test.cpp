/*
 * Checks the printf-like formatter, whose l means 32 bits and ll 64, whatever the width of the
 * argument. Fixed cases cover its own rules, such as %pA for objects and stopping at a mismatch,
 * and a randomized test compares whole numbers with snprintf.
 */
#include "utility-library/format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>

namespace util {
namespace {

struct Point {
  int x, y;
};

// The formatter reaches this overload through the argument's type when it meets %pA, and the text
// is appended to what is already in out.
void format_object(std::string& out, const Point& point) {
  format_to(out, "(%d,%d)", point.x, point.y);
}

TEST(Format, LongMeansTheTargetsThirtyTwoBits) {
  // The argument is cut or widened to the size that the conversion names: 0xffffffff read as
  // signed 32 bits is -1, and -2 as unsigned is 2^32 - 2 = 4294967294.
  EXPECT_EQ(format("%lx %ld %lu", -1, 0xffffffffU, int64_t{-2}), "ffffffff -1 4294967294");
  EXPECT_EQ(format("%#llx %lld", uint64_t{1} << 40, -1), "0x10000000000 -1");
}

TEST(Format, WidthsPrecisionsAndPositions) {
  // The view is followed by 'd' and not by a null, so %s must go by its length.
  const std::string_view unterminated = std::string_view{"abcdef"}.substr(0, 3);
  EXPECT_EQ(format("[%-5s|%5s|%.2s|%c%%]", unterminated, "x", std::string{"xyz"}, 'c'),
            "[abc  |    x|xy|c%]");
  EXPECT_EQ(format("%2$s %1$s", "a", "b"), "b a");
  // A negative width from * counts by its size alone: -5 pads 42 on the left to five columns,
  // where C would pad on the right.
  EXPECT_EQ(format("%*d|%08lx|%.*s|%.1f", -5, 42, 0x1234, 1, "ab", 0.25 + 1),
            "   42|00001234|a|1.2");
  EXPECT_EQ(format("%040d", 7), std::string(39, '0') + "7");
  EXPECT_EQ(format("at %pA", Point{1, 2}), "at (1,2)");
}

TEST(Format, AnUncheckedFormatStopsAtAMismatch) {
  // With the single argument 1 these fail on a wrong type, a missing second argument, an unknown
  // letter and a size without a letter. The text written up to that point stays in out, and format
  // returns the same text without reporting the failure.
  constexpr FormatText unchecked[] = {"a %s b", "a %d %d", "a %y", "a %l"};
  for (const FormatText& text : unchecked) {
    std::string out;
    EXPECT_FALSE(append_formatted(out, text.text, format_arguments(1))) << text.text;
    EXPECT_EQ(format(text, 1), out);
  }
}

// Whole numbers are laid out without the C library, so they are checked against it on every
// combination of flags, with and without width and precision, at both sizes.
TEST(Format, WholeNumbersAsTheCLibraryPrintsThem) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 random{7};
  constexpr std::string_view letters = "diuoxX";
  constexpr std::array<uint64_t, 8> edges = {
      0, 1, 0x7fffffff, 0x80000000, 0xffffffff, uint64_t{1} << 63, ~uint64_t{0}, 1000};
  for (int i = 0; i < 20000; ++i) {
    std::string conversion = "%";
    for (const char flag : std::string_view{"-+ #0"}) {
      if (random() % 3 == 0) conversion += flag;
    }
    if (random() % 2 == 0) conversion += std::to_string(random() % 30);
    if (random() % 2 == 0) conversion += "." + std::to_string(random() % 25);
    const bool is_wide = random() % 2 == 0;
    const char letter = letters[random() % letters.size()];
    // The shift by 0 to 63 spreads the values over all bit lengths; unshifted ones would nearly
    // all be close to 64 bits long.
    const uint64_t value = i % 3 == 0 ? edges[random() % edges.size()] : random() >> random() % 64;

    std::array<char, 128> expected{};
    const std::string c_conversion = conversion + (is_wide ? "ll" : "") + letter;
    if (is_wide) {
      std::snprintf(expected.data(), expected.size(), c_conversion.c_str(), value);
    } else {
      // snprintf reads an int here, so the value is cut by hand. The formatter gets all 64 bits
      // and must cut them itself.
      std::snprintf(expected.data(), expected.size(), c_conversion.c_str(),
                    static_cast<uint32_t>(value));
    }
    std::string out;
    ASSERT_TRUE(append_formatted(out, c_conversion, format_arguments(value)));
    EXPECT_EQ(out, expected.data()) << c_conversion << " of " << value;
  }
}

}  // namespace
}  // namespace util
