#include "utility-library/format.h"

#include <gtest/gtest.h>

namespace util {
namespace {

struct Point {
  int x, y;
};

void format_object(std::string& out, const Point& point) {
  format_to(out, "(%d,%d)", point.x, point.y);
}

TEST(Format, LongMeansTheTargetsThirtyTwoBits) {
  EXPECT_EQ(format("%lx %ld %lu", -1, 0xffffffffU, int64_t{-2}), "ffffffff -1 4294967294");
  EXPECT_EQ(format("%#llx %lld", uint64_t{1} << 40, -1), "0x10000000000 -1");
}

TEST(Format, WidthsPrecisionsAndPositions) {
  const std::string_view unterminated = std::string_view{"abcdef"}.substr(0, 3);
  EXPECT_EQ(format("[%-5s|%5s|%.2s|%c%%]", unterminated, "x", std::string{"xyz"}, 'c'),
            "[abc  |    x|xy|c%]");
  EXPECT_EQ(format("%2$s %1$s", "a", "b"), "b a");
  EXPECT_EQ(format("%*d|%08lx|%.*s|%.1f", -5, 42, 0x1234, 1, "ab", 0.25 + 1),
            "   42|00001234|a|1.2");
  EXPECT_EQ(format("%040d", 7), std::string(39, '0') + "7");
  EXPECT_EQ(format("at %pA", Point{1, 2}), "at (1,2)");
}

TEST(Format, AnUncheckedFormatStopsAtAMismatch) {
  constexpr FormatText unchecked[] = {"a %s b", "a %d %d", "a %y", "a %l"};
  for (const FormatText& text : unchecked) {
    std::string out;
    EXPECT_FALSE(append_formatted(out, text.text, format_arguments(1))) << text.text;
    EXPECT_EQ(format(text, 1), out);
  }
}

}  // namespace
}  // namespace util
