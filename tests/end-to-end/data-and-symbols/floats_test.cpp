// The floating-point directives. The bit patterns are those of IEEE 754 and the x87 manual.

#include "tests/end-to-end/data-and-symbols/cases.h"

namespace tests {
namespace {

// Where this message is expected along with data, the item is still stored, with its bits set
// except the sign.
const std::string refused = "Error: cannot create floating-point number";

TEST(Floats, OrdinaryValues) {
  // 16777217 is 2^24+1, halfway between two floats; rounding to even would give 0000804b, but
  // 0100804b is expected. 1.99999999 rounds up with a carry into the exponent and becomes 2.0. The
  // row with 9000 zeros is exactly 1, so neither its length nor its large exponent may cause a
  // refusal. "1e" without digits has exponent 0.
  expect_data({
      {".float 1.0, -2.5, 0.1; .single 1e", "0000803f 000020c0 cdcccc3d 0000803f"},
      {".double 1, 0d0.1, 1.50000e+2", "000000000000f03f 9a9999999999b93f 0000000000c06240"},
      {".tfloat 1.0, -0.1", "0000000000000080ff3f cdccccccccccccccfbbf"},
      {".ffloat 0f1.5; .dc.s .5; .dfloat 2.", "0000c03f 0000003f 0000000000000040"},
      {".float 0, -0, 000.000", "00000000 00000080 00000000"},
      {".float 16777217", "0100804b"},  // a tie goes up
      {".float 1.99999999; .tfloat 1.99999999999999999999", "00000040 00000000000000800040"},
      {".float 0." + repeated("0", 9000) + "1e9001", "0000803f"},
      {".float", ""},
  });
}

TEST(Floats, InfinitiesAndNotANumber) {
  // The sign of -NaN is dropped in .float, whereas the .tfloat NaN has its sign bit set.
  expect_data({
      {".float inf, -Infinity, nan, -NaN", "0000807f 000080ff ffffff7f ffffff7f"},
      {".double -inf, nan", "000000000000f0ff ffffffffffffff7f"},
      {".tfloat inf, nan", "0000000000000080ff7f 00000000000000c0ffff"},
  });
}

TEST(Floats, SubnormalsAndLimits) {
  // 1.1754942e-38 is the largest subnormal float, 007fffff. -8e-46 is over half the smallest one
  // and rounds to it, while 1e-46 becomes zero without a message and 1e-48 is refused.
  expect_data({
      {".float 3.4028235e38, 1.17549435e-38, 1.1754943e-38", "ffff7f7f 00008000 00008000"},
      {".float 1.1754942e-38, 1.4e-45, -8e-46, 1e-46", "ffff7f00 01000000 01000080 00000000"},
      {".double 1.7976931348623157e308, 2.2250738585072014e-308",
       "ffffffffffffef7f 0000000000001000"},
      {".double 2.2250738585072009e-308, 4.9e-324", "ffffffffffff0f00 0100000000000000"},
      {".tfloat 1.18973149535723176502e4932", "fffffffffffffffffe7f"},
      {".tfloat 3.36210314311209350626e-4932", "00000000000000800100"},
      {".tfloat 1.681051571556046753e-4932, 3.6e-4951",
       "00000000000000400000 01000000000000000000"},
      {".float 1e39", "ffffff7f", refused},
      {".float 1e-48", "ffffff7f", refused},
      {".double 1e309", "ffffffffffffff7f", refused},
      {".tfloat 1e-4952", "ffffffffffffffffff7f", refused},
  });
}

TEST(Floats, AnExponentDoesNotWrap) {
  const std::string junk = "\nError: junk at end of line, first unrecognized character is `1'";
  // 4294967296 is 2^32: an exponent that wrapped to 0 would quietly yield 1.0. The junk message
  // points at the number's first digit, which shows that none of it was consumed.
  expect_messages({
      {".float 1e8191", refused},
      {".float 1e-8192", refused + junk},
      {".float 1e4294967296", refused + junk},
      {".float 1e" + repeated("9", 30), refused + junk},
      {"x = 0d1e8192",
       "Error: bad floating-point constant: exponent overflow\n"
       "Error: floating point number invalid"},
  });
}

TEST(Floats, HexadecimalForm) {
  // Hexadecimal digits fill the item from its most significant byte, so 3f80 means 3f800000; .dc.x
  // fills 12 bytes. Too many digits abandon the rest of the directive, so the 2 is not stored, but
  // .byte 7 is.
  expect_data({
      {".float 0f:3f80, :3f_8", "0000803f 0000803f"},
      {".double 0d:4009_21fb_5444_2d18", "182d4454fb210940"},
      {".dc.x 0x:3fff8", "000000000000000000 80ff3f"},
      {".float 1, :3f800000_00, 2; .byte 7", "0000803f 07",
       "Warning: floating point constant too large"},
  });
}

TEST(Floats, RepeatedValues) {
  // A repeat count of zero or less stores nothing and gives no message.
  expect_data({
      {".dcb.s 2, 1.0; .dcb.d 1, 1.5", "0000803f 0000803f 000000000000f83f"},
      {".dcb.x 0, 1; .dcb.s -1, 1", ""},
      {".dcb.d 3", "", "Error: missing value"},
  });
}

TEST(Floats, PlacesThatHoldNoValues) {
  expect_messages({
      {".bss; .double 1", "Error: attempt to store float in section `.bss'"},
      {".bss; .dcb.s 2, 1", "Error: attempt to store float in section `.bss'"},
      {".struct 0; .float 1", "Error: attempt to store float in absolute section"},
      {".struct 0; .dcb.x 2, 1", "Error: attempt to store float in absolute section"},
  });
}

}  // namespace
}  // namespace tests
