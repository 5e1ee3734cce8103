// Where bytes end up: subsections, and the sizes that only relaxation can settle.

#include <gmock/gmock.h>

#include "tests/support/assemble.h"
#include "utility-library/format.h"

namespace tests {
namespace {

using testing::HasSubstr;

// In the third row subsection 0 holds `jmp b` and `nop`, 3 bytes in all, so b lands at 3: the
// jump's distance is 3 - 2 = 1 and b-a is 3, though b was written first.
TEST(Layout, SubsectionsAreJoinedInAscendingOrder) {
  expect_source_cases({
      {".text 2; .byte 3; .text 0; .byte 1; .text 1; .byte 2; .text 2; .byte 4", "01 02 03 04"},
      {".byte 2; .text -1; .byte 1; .text -5; .byte 0; .text -1; .byte 9", "00 01 09 02"},
      {".text 1; b: .byte b-a; .text; a: jmp b; .data; .byte 7; .text; nop", "eb 01 90 03"},
  });

  // `late` is written first but belongs to subsection 1, so it comes out at 4, behind the 4 bytes
  // of `early`.
  const Assembly result =
      assemble_cleanly(".section .x,1; .long late; .section .x,0; .long early; .section .y,1");
  EXPECT_EQ(result.relocations(".x"), (Lines{"0 dir32 early", "4 dir32 late"}));
}

TEST(Layout, ManySubsectionsInScatteredOrder) {
  constexpr unsigned count = 20000;
  std::string source;
  std::string expected;
  for (unsigned i = 0; i < count; ++i) {
    // 7919 shares no factor with 20000, so the remainder visits each subsection number once, in
    // scattered order. The largest product is about 158 million and fits an unsigned.
    util::format_to(source, ".text %1$u; .short %1$u\n", i * 7919 % count);
    expected += {static_cast<char>(i), static_cast<char>(i >> 8)};
  }
  EXPECT_TRUE(assemble_cleanly(source).bytes() == expected);
}

TEST(Layout, DistancesStayKnownAcrossChunksAndFills) {
  // The .rept gives 50000 * 2 = 100000 bytes and the .fill 70000 * 3 = 210000. The .if needs their
  // sum while the source is still being read.
  const Assembly result = assemble_cleanly(
      "a: .rept 50000; .short 0x0201; .endr; .fill 70000,3,0x050403; b:\n"
      ".if b-a != 310000 || a-b != -310000; .err; .endif");
  const std::string bytes = result.bytes();
  ASSERT_EQ(bytes.size(), 310000);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // In little-endian order 0x0201 is 01 02 and 0x050403 is 03 04 05, which the two remainders
    // reproduce. ASSERT stops at the first wrong byte instead of reporting thousands.
    ASSERT_EQ(bytes[i], i < 100000 ? 1 + i % 2 : 3 + (i - 100000) % 3) << i;
  }
}

TEST(Layout, SizesThatDependOnLaterLabels) {
  // In the second row b is 2, so .org goes to 2 + 2 = 4 and fills two bytes. In the fourth,
  // .balign 8 would need 7 bytes, above its limit of 3, and is skipped, while .balign 4 needs
  // exactly its limit of 2.
  expect_source_cases({
      {".space b-a, 7; .data; a: .byte 0; .balign 4; b:", "07 07 07 07"},
      {"a: .byte 0; .balign 2,4; b: .org b+(b-a), 5; .byte 1", "00 04 05 05 01"},
      {".uleb128 b-a; .sleb128 a-b; .data; a: .byte 0; .balign 128; b:", "80 01 80 7f"},
      {".byte 1; .balign 8,2,3; .byte 3; .balign 4,4,2; .byte 5", "01 03 04 04 05"},
      {".byte 1; .space n; .byte 2; n = -1", "01 02",
       "Warning: .space, .nops or .fill with negative value, ignored"},
      {".space x", "", "Error: .space, .nops or .fill specifies non-absolute value"},
      {".uleb128 x", "", "Error: leb128 operand is an undefined symbol: x"},
      {".long 1; .org 2; .byte 3", "01 00 00 00 03", "Error: attempt to move .org backwards"},
  });
}

// The gap is 3 while the first frag is taken to be empty, and it stays when that has grown.
TEST(Layout, BackwardOrgKeepsItsGapAsFill) {
  expect_source_cases(
      {{".space b-a, 1; .org 3, 7; .byte 9; a: .space n, 2; b: n = 4",
        "01 01 01 01 07 07 07 09 02 02 02 02", "Error: attempt to move .org backwards"}});
}

TEST(Layout, PaddingMustBeWholePatterns) {
  // The first row still gets the one whole pattern that fits in 3 bytes. In the second the odd
  // padding appears only once the jump has grown from 2 bytes to 5, because far is out of 8-bit
  // reach.
  expect_source_cases({
      {".byte 1; .balignw 4,0x0302; .byte 4", "01 02 03 04",
       "Error: alignment padding (3 bytes) not a multiple of 2"},
      {"jmp far; .balignw 4,0x9090; .space 200; far:", "",
       "Error: alignment padding (3 bytes) not a multiple of 2"},
      {".space 3; .balignw 4,0", "", "Error: alignment padding (1 byte) not a multiple of 2"},
  });
}

// With one byte the number is 128 and needs two; with two it is 127 and needs one.
TEST(Layout, BouncingLeb128Settles) {
  const Assembly result =
      assemble_cleanly(".data; .space 3; .uleb128 b-a; a: .space 124; .balign 128; .space 4; b:");
  const std::string bytes = result.bytes(".data");
  // Joins the low 7 bits of each LEB128 byte: a distance of 255 is stored as ff 01, and 0x7f | 1
  // << 7 gives 255 again. The distance counts from a, which is at 3 + 2 = 5.
  const uint32_t number = (bytes[3] & 0x7f) | bytes[4] << 7;
  EXPECT_EQ(number, bytes.size() - 5);
  EXPECT_EQ(bytes.size() % 128, 4);
}

TEST(Layout, SizesThatNeverSettleAreFatal) {
  // The first size would have to be one more than itself. In the second source two sections feed
  // each other, so looking at .text alone would not show the circle.
  for (const char* source :
       {"a: .space b-a+1; b:", "a: .space d-c+1; b: .data; c: .space b-a; d:"}) {
    const Assembly result = assemble(source);
    EXPECT_THAT(result.messages(), HasSubstr("Fatal error: Infinite loop encountered whilst "
                                             "attempting to compute the addresses of symbols in "
                                             "section .text"));
    EXPECT_FALSE(result.has_object);
  }
}

TEST(Layout, SectionMustFitTheAddressSpace) {
  const std::string message = "Error: section .bss is too large for 32-bit addresses";
  // Three times 0x7fffffff passes 32 bits. Twice is 0xfffffffe, which an unsigned 32-bit number
  // can still hold, and it is refused as well.
  expect_source_cases({
      {".bss; .rept 3; .space 0x7fffffff; .endr", "", message},
      {".bss; .rept 2; .space 0x7fffffff; .endr", "", message},
  });
}

// -Z promises an object, so a section that cannot be written is left empty.
TEST(Layout, ASectionTooLargeIsReportedAtItsLineAndLeftEmpty) {
  const Assembly result = assemble("nop\n.fill 0x7fffffff, 8, 1\n.data\n.long 5", {"-Z"});
  EXPECT_THAT(result.err, HasSubstr(":2: Error: section .text is too large for 32-bit addresses"));
  EXPECT_EQ(result.status, 1);
  ASSERT_TRUE(result.has_object);
  EXPECT_EQ(result.section(".text").size, 0u);
  EXPECT_EQ(result.hex(".data"), "05 00 00 00");

  const Assembly aligned = assemble("nop\n.p2align 31\nnop", {"-Z"});
  EXPECT_THAT(aligned.err, HasSubstr(":2: Error: alignment power 31 is too large for a section"));
  ASSERT_TRUE(aligned.has_object);
  EXPECT_EQ(aligned.hex(), "90 90");
}

TEST(Layout, DataIntoTextMovesSymbolsAndFixupsToo) {
  const Assembly result = assemble_cleanly(R"(
	.section .data
	.globl g
	.byte 0xdd
Lq:	.long Lq, .data, ext
g:	.byte g-t
	.org 15
	.reloc Lq+8, rva32, other
	.data
	.byte 0xd0, 0xd1
	.text
t:	jmp g)",
                                           {"-R"});
  // The `.data` bytes d0 d1 come to 2 and the `.section .data` part to 4. So Lq is 4 + 1 = 5, g is
  // 4 + 13 = 0x11, the jump covers 0x11 - 2 = 0x0f, and Lq+8 becomes 0xd. The .org 15 makes the
  // end 4 + 15 = 19 bytes.
  EXPECT_EQ(result.hex(), "eb 0f d0 d1 dd 05 00 00 00 04 00 00 00 00 00 00 00 11 00");
  EXPECT_EQ(result.relocations(),
            (Lines{"5 dir32 .text", "9 dir32 .text", "d dir32 ext", "d rva32 other"}));
  EXPECT_EQ(result.symbol("g"), ".text+11 external");
  EXPECT_EQ(result.section(".data").size, 0);
  EXPECT_EQ(result.relocations(".data"), Lines{});
}

// The chains are shown only while the output is open.
TEST(Layout, StatisticsCountFragsAndFixups) {
  // The two fixups are the operands of .long; the nop adds none.
  const Assembly result = assemble(".long a, b; .text 1; nop; .abort", {"--statistics"});
  EXPECT_THAT(result.err, HasSubstr("frag chains:\n"));
  EXPECT_THAT(result.err, testing::ContainsRegex("\\.bss +\t +1 frags\n"));
  EXPECT_THAT(result.err, HasSubstr("fixups: 2\n"));
}

}  // namespace
}  // namespace tests
