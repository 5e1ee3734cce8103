// The fixed-advance form of a line step, which no option of this target selects.

#include "assembler/debug/line_steps.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"

namespace kel {
namespace {

std::string fixed_advance(line_step step, kel_value address_delta) {
  const line_step_code code = encode_fixed_advance(step, address_delta, 4);
  return tests::to_hex(util::Bytes{code.bytes}.first(code.size)) + " @" +
         std::to_string(code.address_field);
}

TEST(LineSteps, AFixedAdvanceLeavesAFieldForTheAddress) {
  EXPECT_EQ(fixed_advance({.line_delta = -1}, 50000), "03 7f 09 00 00 01 @3");
  EXPECT_EQ(fixed_advance({.line_delta = 1}, 50001), "03 01 00 05 02 00 00 00 00 01 @5");
  EXPECT_EQ(fixed_advance(end_of_sequence, 17), "09 00 00 00 01 01 @1");
}

}  // namespace
}  // namespace kel
