// The encoding of line steps: the usual form with its special opcodes and LEB128 operands, and the
// fixed-advance form, which no option of this target selects.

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

std::string step_bytes(line_step step, kel_value address_delta) {
  const line_step_code code = emit_inc_line_addr(step, address_delta);
  return tests::to_hex(util::Bytes{code.bytes}.first(code.size));
}

TEST(LineSteps, AStepTakesTheShortestForm) {
  struct step_case {
    line_step step;
    kel_value address_delta;
    const char* bytes;
  };
  const step_case cases[] = {
      {{.line_delta = 1}, 3, "3d"},                  // one special opcode
      {{.line_delta = 0}, 17, "08 12"},              // const_add_pc, then a special opcode
      {{.line_delta = 20}, 0, "03 14 01"},           // advance_line, copy
      {{.line_delta = -64}, 0, "03 40 01"},          // the last one-byte SLEB128
      {{.line_delta = 64}, 0, "03 c0 00 01"},        // the first two-byte one
      {{.line_delta = -604}, 3, "03 a4 7b 3c"},      // a negative two-byte SLEB128
      {{.line_delta = 20000}, 0, "03 a0 9c 01 01"},  // three groups
      {{.line_delta = 0}, 300, "02 ac 02 12"},       // advance_pc with a two-byte ULEB128
      {{.line_delta = 0}, 0x12345, "02 c5 c6 04 12"},
      {{.line_delta = 0}, UINT32_MAX, "02 ff ff ff ff 0f 12"},  // the room of a waiting step
      {{.line_delta = 20000}, UINT32_MAX, "03 a0 9c 01 02 ff ff ff ff 0f 01"},
      {end_of_sequence, 0, "00 01 01"},
      {end_of_sequence, 17, "08 00 01 01"},
      {end_of_sequence, 128, "02 80 01 00 01 01"},
  };
  for (const step_case& c : cases) {
    EXPECT_EQ(step_bytes(c.step, c.address_delta), c.bytes)
        << c.step.line_delta << " lines, " << c.address_delta << " bytes";
    EXPECT_EQ(line_step_size(c.step, c.address_delta),
              emit_inc_line_addr(c.step, c.address_delta).size)
        << c.step.line_delta << " lines, " << c.address_delta << " bytes";
  }
}

TEST(LineSteps, AFixedAdvanceLeavesAFieldForTheAddress) {
  EXPECT_EQ(fixed_advance({.line_delta = -1}, 50000), "03 7f 09 00 00 01 @3");
  EXPECT_EQ(fixed_advance({.line_delta = 1}, 50001), "03 01 00 05 02 00 00 00 00 01 @5");
  EXPECT_EQ(fixed_advance(end_of_sequence, 17), "09 00 00 00 01 01 @1");
}

}  // namespace
}  // namespace kel
