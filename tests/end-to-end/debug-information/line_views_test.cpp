// View numbers: the rank of a row among those at its address.

#include <gtest/gtest.h>

#include "tests/end-to-end/debug-information/debug_readers.h"

namespace tests {
namespace {

const std::string file = ".file 1 \"a.c\"\n";

// Views restart at 0 when the address moves, and an alignment counts by what it inserts: after one
// nop the first .p2align 2 adds three bytes, so b is 0, and the second adds none, so c is 1. Rows
// are ranked in layout order, so b and c, written first in .text 1, still follow a at the end of
// .text 0.
TEST(LineViews, CountTheRowsAtOneAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {".loc 1 1 view a; .loc 1 2 view b; .loc 1 3 view c", "00 01 02"},
      {".loc 1 1 view a; nop; .loc 1 2 view b; .loc 1 3 view c", "00 00 01"},
      {".loc 1 1; .loc 1 2; .loc 1 3 view a; .loc 1 4; .loc 1 5 view b; c = 0", "02 04 00"},
      {".loc 1 1 view a; .loc 1 2 view b; .loc 1 3 view -0; .loc 1 4 view c", "00 01 01"},
      {"nop; .loc 1 1 view a; .p2align 2; .loc 1 2 view b; .p2align 2; .loc 1 3 view c",
       "00 00 01"},
      {".text 1; .loc 1 1 view b; .loc 1 2 view c; .text 0; nop; .loc 1 3 view a", "00 01 02"},
      {".text 1; .loc 1 1 view b; .loc 1 2 view c; .text 0; .loc 1 3 view a; nop", "00 00 01"},
      {".loc 1 1; .loc 1 0; .text 1; .loc 1 2 view a; .text 2; .loc 1 3 view b; c = 0", "02 03 00"},
      {".set a, 7; .loc 1 1 view b; .loc 1 2 view a; c = a", "01 00 01"},
  };
  for (const auto& [source, views] : cases) {
    const Assembly result = assemble_cleanly(file + source + "\n.data; .byte a, b; .uleb128 c");
    EXPECT_EQ(result.hex(".data"), views) << source;
  }
}

// In the fifth case the second alignment inserts nothing, so the third row has view 1, not the 0
// it claims. An empty message means that the source must pass in silence.
TEST(LineViews, AssertionsAreCheckedAtOnceOrAfterRelaxation) {
  const Complaint cases[] = {
      {".loc 1 1 view 0; nop; .loc 1 2 view 0", ""},
      {".loc 1 1; .loc 1 2 view -0", ""},
      {"nop; .loc 1 1 view 0; .p2align 2; .loc 1 2 view 0", ""},
      {".loc 1 1; .loc 1 2 view 0", "Error: view number mismatch"},
      {".loc 1 1 view 0; .p2align 2; .loc 1 2 view 0; .p2align 2; .loc 1 3 view 0",
       "Error: view number mismatch"},
      {".loc 1 1 view 0; .text 1; .loc 1 2 view 0", "Error: view number mismatch"},
  };
  for (const auto& [source, message] : cases) {
    EXPECT_EQ(assemble(file + source).messages(), message) << source;
  }
}

// Each address set in the line program has one relocation. An alignment or a change of subsection
// may add no bytes, so the address is set anew, while a nop surely advances it.
TEST(LineViews, AForcedResetSetsAnAddressThatMayNotHaveAdvanced) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 2}, {".p2align 2", 2}, {".text 1", 2}, {"nop", 1}, {".p2align 2; nop", 1}};
  for (const auto& [between, addresses] : cases) {
    const Assembly result =
        assemble_cleanly(file + ".loc 1 1 view 0\n" + between + "\n.loc 1 2 view -0\nnop");
    EXPECT_EQ(result.relocations(".debug_line").size(), addresses) << between;
  }
}

TEST(LineViews, ManyRowsAtOneAddressAreCheap) {
  const Assembly result = assemble_cleanly(file + R"(.macro rows
    .loc 1 1
    .loc 1 2 view .Lview\@
    .endm
    .rept 50000
    rows
    .endr
    .loc 1 3 view last
    .data; .long last)");
  // 50000 rounds of two rows put 100000 rows before the last one, which is 0x186a0.
  EXPECT_EQ(result.hex(".data"), "a0 86 01 00");
}

}  // namespace
}  // namespace tests
