// Frame sections that are spelled out in data directives.

#include <gtest/gtest.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

// Tests override single defaults with designated initializers, which must keep the order of these
// fields.
struct Frame {
  std::string section = ".eh_frame";
  std::string cie = ".long 0; .byte 1; .asciz \"zR\"; .uleb128 1; .sleb128 -4; .byte 8, 1, 0x1b";
  std::string augmentation = ".uleb128 0";
  std::string advance = ".byte 4\n.long to - from";
  int distance = 12;  // between the labels, which come later
  Command options = {};
};

// What becomes of the advance, which stands between the instructions 0a and 0b.
std::string advance_bytes(const Frame& frame) {
  // Each "2f - 1f" is a length counted from behind its own field. The labels from and to follow in
  // .text, so their distance is unknown while the frame is read.
  const std::string source = ".section " + frame.section + "\ncie: .long 2f - 1f\n1: " + frame.cie +
                             "\n2: .long 2f - 1f\n1: .long 1b - cie, 0, 0\n" + frame.augmentation +
                             "\n.byte 0x0a\n" + frame.advance +
                             "\n.byte 0x0b\n2:\n.text\nfrom: .org " +
                             std::to_string(frame.distance) + "\nto:";
  const std::string bytes = assemble_cleanly(source, frame.options).bytes(frame.section);
  // One byte of each length is read, so an entry has to stay below 256 bytes.
  const size_t entry = 4 + static_cast<uint8_t>(bytes[0]);
  // The length of the FDE must shrink with the advance, or the entry no longer ends with the
  // section.
  EXPECT_EQ(entry + 4 + static_cast<uint8_t>(bytes[entry]), bytes.size());
  // The search runs from the back to pass over any 0a in the CIE. An advance with 0a among its own
  // bytes would be cut short here.
  const size_t start = bytes.rfind('\x0a') + 1;
  return to_hex(bytes.substr(start, bytes.size() - 1 - start));
}

const std::string untouched = "04 0c 00 00 00";

TEST(AdvanceShrinking, ChoosesTheShortestForm) {
  // Distances up to 63 fit into the opcode: 0x40 + 63 is 7f. Beyond that, 02, 03 and 04 are
  // followed by one, two or four bytes.
  const std::pair<int, std::string> cases[] = {
      {1, "41"}, {63, "7f"}, {64, "02 40"}, {256, "03 00 01"}, {65536, "04 00 00 01 00"}};
  for (const auto& [distance, bytes] : cases) {
    EXPECT_EQ(advance_bytes({.distance = distance}), bytes);
    EXPECT_EQ(advance_bytes({.advance = ".byte 4\n.long " + std::to_string(distance)}), bytes);
  }
  // A zero distance between labels leaves nothing, but a constant zero still gives an opcode, 40.
  EXPECT_EQ(advance_bytes({.distance = 0}), "");
  EXPECT_EQ(advance_bytes({.advance = ".byte 4\n.long 0"}), "40");
}

TEST(AdvanceShrinking, IsTheSameInAListing) {
  const Command listing = {"-al=listing"};
  EXPECT_EQ(advance_bytes({.distance = 0, .options = listing}), "");
  EXPECT_EQ(advance_bytes({.distance = 64, .options = listing}), "02 40");
  EXPECT_EQ(advance_bytes({.advance = ".byte 4\n.long 64", .options = listing}), "02 40");
}

TEST(AdvanceShrinking, FindsItsWayThroughEachKindOfEntry) {
  // The bytes 0x85, 0 encode the length 5, so the 04 and .long 7 are augmentation data to be
  // skipped. The real advance of 12 gives 0x40 + 0x0c = 4c.
  EXPECT_EQ(advance_bytes({.augmentation = ".byte 0x85, 0; .byte 4; .long 7"}), "4c");
  EXPECT_EQ(advance_bytes({.cie = ".long 0; .byte 1; .asciz \"eh\"; .long x; .byte 1, 0x7c, 8",
                           .augmentation = ""}),
            "4c");
  EXPECT_EQ(advance_bytes({.section = ".debug_frame",
                           .cie = ".long -1; .byte 1; .asciz \"\"; .byte 1, 0x7c, 8",
                           .augmentation = ""}),
            "4c");

  // With a code alignment of 4, the distance 12 is 3 units, hence 43. Operands that are not
  // exactly a quarter of it stay as written.
  const std::string aligned_to_4 = ".long 0; .byte 1; .asciz \"z\"; .byte 4, 0x7c, 8, 0";
  const std::pair<std::string, std::string> operands[] = {
      {"(to - from) / 4", "43"},
      {"(to - from) >> 2", "43"},
      {"(to - from) / 2", "04 06 00 00 00"},
      {"(to - from) / 4 + 1", "04 04 00 00 00"}};
  for (const auto& [operand, bytes] : operands) {
    EXPECT_EQ(advance_bytes({.cie = aligned_to_4, .advance = ".byte 4; .long " + operand}), bytes);
  }
}

TEST(AdvanceShrinking, LeavesAloneWhatItShould) {
  EXPECT_EQ(advance_bytes({.options = {"--traditional-format"}}), untouched);
  EXPECT_EQ(advance_bytes({.section = ".eh_frame_hdr"}), untouched);
  // The default CIE has the id 0, but .debug_frame marks a CIE with -1.
  EXPECT_EQ(advance_bytes({.section = ".debug_frame"}), untouched);
  EXPECT_EQ(advance_bytes({.cie = ".long 0; .byte 3; .asciz \"z\"; .byte 1, 0x7c, 8, 0"}),
            untouched);
  EXPECT_EQ(advance_bytes({.augmentation = ".uleb128 2; .long 0"}), untouched);

  // The .p2align and .org add no bytes, yet they part the opcode from its distance, and that is
  // enough to leave it alone.
  const std::pair<std::string, std::string> cases[] = {
      {".byte 4; .long -1", "04 ff ff ff ff"},
      {".byte 4; .long from - to", "04 f4 ff ff ff"},
      {".byte 4; .short 1", "04 01 00"},
      {".byte 4; .ascii \"A\"; .long to - to2; to2 = to", "04 41 00 00 00 00"},
      {".byte 4; .p2align 0; .org .; .long to - from", untouched},
      {".byte 4; .section .eh_frame$b; .long to - from; .section .eh_frame", "04"},
  };
  for (const auto& [advance, bytes] : cases) EXPECT_EQ(advance_bytes({.advance = advance}), bytes);
}

}  // namespace
}  // namespace tests
