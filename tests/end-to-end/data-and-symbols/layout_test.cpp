// Space, fill, alignment and the location counter.

#include "tests/end-to-end/data-and-symbols/cases.h"

namespace tests {
namespace {

TEST(Space, ReservesAndFills) {
  const std::string zero_count = "Warning: .space repeat count is zero, ignored";
  // This is a prefix; the cases append the count, read as a signed 32-bit number, so 0xffffffff
  // appears as -1.
  const std::string negative_count = "Warning: .space repeat count is negative (";
  // .ds.l 0x40000001 would need 0x100000004 bytes, which in 32 bits wraps to 4, so it must be
  // refused. These messages give the count in hexadecimal: 401 is 1025. A count set later works
  // for .space and .ds.l but not for .dcb.w. The .ds row adds up to 2+4+8+12 = 26 bytes.
  expect_data({
      {".space 2; .skip 2, 5; .zero 1; .space 1, -1", "0000 0505 00 ff"},
      {".space 2000, 5", repeated("05", 2000)},
      {".ds.w 1; .ds.l 1; .ds.d 1; .ds.x 1", repeated("00", 26)},
      {".dcb.w 3, 5; .ds.d 1, -2", "0500 0500 0500 feffffffffffffff"},
      {".space 2, v; v = 7", "07 07"},
      {".space n, 1; .ds.l n; .byte 2; n = 2", "0101 0000000000000000 02"},
      {".space 0; .space -1; .skip 0xffffffff", "",
       zero_count + "\n" + negative_count + "-1), ignored\n" + negative_count + "-1), ignored"},
      {".skip 0x90000000", "", negative_count + "-1879048192), ignored"},
      {".ds.l 0x40000001", "", "Error: size value for space directive too large: 40000001"},
      {".dcb.w 1025, 1", "", "Error: size value for space directive too large: 401"},
      {".dcb.w n, 1; n = 1", "", "Error: unsupported variable size or fill value"},
  });
}

TEST(Space, Fill) {
  // The operands are repeat, size and value. The value supplies at most 4 bytes, so with size 8
  // the value -1 gives ffffffff and then zeros, not eight ff bytes. A repeat or size of zero
  // stores nothing without a message, while a negative one warns.
  expect_data({
      {".fill 2; .fill 2, 3, 0x010203", "0000 030201 030201"},
      {".fill 2, 8, -1", "ffffffff00000000 ffffffff00000000"},
      {".fill n, 2, 0x1234; .fill n, 1, 7; n = 2", "3412 3412 07 07"},
      {".fill 0, 4, 1; .fill 3, 0, 1", ""},
      {".fill 1, 9, 1", "0100000000000000", "Warning: .fill size clamped to 8"},
      {".fill 1, -1", "", "Warning: size negative; .fill ignored"},
      {".fill -1", "", "Warning: repeat < 0; .fill ignored"},
  });
}

TEST(Space, SectionsWithoutBytes) {
  const std::string in_bss = "Warning: ignoring fill value in section `.bss'";
  const std::string in_absolute = "Warning: ignoring fill value in absolute section";
  const std::string too_complex = "Error: space allocation too complex in absolute section";
  // The label x shows that the space is still counted when its fill value is dropped; even the
  // refused .fill 2, 2 moves x to 4. For a size not yet known the absolute section cannot be used:
  // x ends up in .text, one byte on because n is 1.
  expect_symbols({
      {".bss; .space 3, 1; x:", {{"x", ".bss+3 static"}}, in_bss},
      {".bss; .byte 0; .balign 8, 1; x:", {{"x", ".bss+8 static"}}, in_bss},
      {".bss; .org 5, 1; x:", {{"x", ".bss+5 static"}}, in_bss},
      {".bss; .fill 1, 1, 1", {}, "Error: attempt to fill section `.bss' with non-zero value"},
      {".struct 0; .space 3, 1; x:", {{"x", "*ABS*+3 static"}}, in_absolute},
      {".struct 0; .fill 2, 2, 1; x:",
       {{"x", "*ABS*+4 static"}},
       "Error: attempt to fill absolute section with non-zero value"},
      {".struct 0; .fill n; n = 1", {}, "Error: non-constant fill count for absolute section"},
      {".struct 0; .space n; x: n = 1", {{"x", ".text+1 label"}}, too_complex},
      {".struct 0; .nops 4", {}, too_complex},
      {".struct 0; .bundle_align_mode 4; .bundle_lock", {}, too_complex},
  });
}

TEST(Space, TheListingShowsAnIgnoredFillAsZeros) {
  const Assembly result = assemble(".bss\n.space 4,0x55", {"-al"});
  // The four bytes must not be listed as 55555555, which the section does not hold.
  EXPECT_NE(result.out.find("0000 00000000"), std::string::npos) << result.out;
}

TEST(Space, NoOperations) {
  // A count of -1 still gives one no-operation, so four follow the 01.
  EXPECT_EQ(assemble_cleanly(".nop\n.byte 1\n.nop 3\n.nop -1").hex(), "90 01 90 90 90 90");
  EXPECT_EQ(assemble_cleanly(".nop 100000\nret").bytes(), std::string(100000, '\x90') + "\xc3");
  // The second operand limits the length of each instruction to 1 byte, which forces three 90
  // bytes instead of one longer no-operation.
  EXPECT_EQ(assemble_cleanly(".nops n, 1\nret\nn = 3").hex(), "90 90 90 c3");
  expect_messages({
      {".text; .nops 2, -1", "Warning: negative nop control byte, ignored"},
      {".text; .nops 2, x", "Error: unsupported variable nop control in .nops directive"},
  });
}

TEST(Alignment, PadsData) {
  // The third operand is the most padding allowed: at offset 1 ".balign 8,,3" would need 7 bytes
  // and is skipped, while at offset 2 ".balign 4, 9, 2" needs exactly 2. "4< 0x90" is a true
  // comparison, -1, hence the power 4294967295. The limit of 13 belongs to real sections: under
  // .struct a power of 20 works and gives 0x100000.
  expect_data({
      {".byte 1; .align 4; .byte 2; .balign 2, 7; .p2align 3, 8", "01000000 02 07 0808"},
      {".word 1; .balignw 8, 0x1234; .byte 2", "0100 3412 3412 3412 02"},
      {".long 1; .p2alignl 3, 0x11223344", "01000000 44332211"},
      {".byte 1; .balign 8,,3; .byte 2; .balign 4, 9, 2", "01 02 0909"},
      {".byte 1; .balign; .balign 0; .balign 1; .p2align 0", "01"},
      {".byte 1; .balign 12", "01000000", "Error: alignment not a power of 2"},
      {".byte 1; .balignw 4", "01000000", "Warning: expected fill pattern missing"},
      {".struct 0; .p2align 40", "", "Error: alignment power 40 is too large (at most 31)"},
      {".byte 1; .p2align 4< 0x90; .byte 2", "01 02",
       "Error: alignment power 4294967295 is too large (at most 31)"},
      {".byte 1; .p2align 14; .byte 2", "01 02",
       "Error: alignment power 14 is too large for a section (at most 13)"},
      {".struct 1; .p2align 20; x: .data; .long x", "00 00 10 00"},
  });
  // Although the 63 bytes of padding exceed the limit of 1 and are left out, the section's
  // alignment still rises to 2^6.
  EXPECT_EQ(assemble_cleanly(".data\n.byte 1\n.balign 64,,1").section(".data").alignment_power, 6u);
}

TEST(Alignment, PadsCodeWithNoOperationsUnlessToldOtherwise) {
  const auto padded = [](const std::string& fill, const Command& options = {}) {
    return assemble_cleanly("ret\nret\n.align 4" + fill, options).hex();
  };
  // 66 90 is a single two-byte no-operation. An explicit 0x90 asks for the same padding as no fill
  // at all, unless -n turns that optimization off.
  EXPECT_EQ(padded(""), "c3 c3 66 90");
  EXPECT_EQ(padded(", 0x90"), "c3 c3 66 90");
  EXPECT_EQ(padded(", 0"), "c3 c3 00 00");
  EXPECT_EQ(padded("", {"-n"}), "c3 c3 66 90");
  EXPECT_EQ(padded(", 0x90", {"-n"}), "c3 c3 90 90");
}

TEST(Alignment, BundlesKeepInstructionsAndLockedSequencesWhole) {
  // Mode 3 means bundles of 8 bytes, of which six are taken. int $0x21 has 2 bytes and just fits;
  // ret $4 has 3 and is moved to the next bundle behind two no-operations.
  const std::string start = ".bundle_align_mode 3\n.fill 6, 1, 0xc3\n";
  const std::string fill = repeated("c3 ", 6);
  EXPECT_EQ(assemble_cleanly(start + "int $0x21").hex(), fill + "cd 21");
  EXPECT_EQ(assemble_cleanly(start + "ret $4").hex(), fill + "90 90 c2 04 00");
  // The locks nest: the first unlock closes the inner one, so the three clc form one sequence of 3
  // bytes and move together.
  EXPECT_EQ(assemble_cleanly(start + ".bundle_lock\nclc\n.bundle_lock\nclc\n.bundle_unlock\n"
                                     "clc\n.bundle_unlock")
                .hex(),
            fill + "90 90 f8 f8 f8");
  // In the last row the change to mode 2 is refused, so the bundle stays at 2 bytes and the 4-byte
  // .long is too large for it.
  expect_messages({
      {".bundle_lock", "Error: .bundle_lock is meaningless without .bundle_align_mode"},
      {".bundle_unlock", "Error: .bundle_unlock without preceding .bundle_lock"},
      {".bundle_align_mode 32", "Fatal error: .bundle_align_mode alignment too large (maximum 31)"},
      {".bundle_align_mode 1; .bundle_lock; .long 0; .bundle_align_mode 2; .bundle_unlock",
       "Error: cannot change .bundle_align_mode inside .bundle_lock\n"
       "Error: .bundle_lock sequence is 4 bytes, but bundle size is only 2 bytes"},
  });
}

TEST(Location, Org) {
  // ". = .+1" acts like .org: from offset 2 it leads to 3, where the 2 is stored. (b-a)*2 is 4
  // because b lies behind the alignment, at 2.
  expect_data({
      {".byte 1; .org 3, 7; .byte 2", "01 0707 02"},
      {"a: .byte 1; .org a+2; . = .+1; .byte 2", "01 00 00 02"},
      {"a: .byte 1; .balign 2; b: .org (b-a)*2; .byte 2", "01000000 02"},
      {".org far", "", "Warning: symbol \"far\" undefined; zero assumed"},
      {".text; t: .data; .org t", "", "Error: invalid segment \".text\""},
      {".org", "", "Error: expected address expression"},
  });
}

TEST(Location, StructuresOnlyCount) {
  // Directives advance the counter without storing: from a at 4, .long leads to 8, .space 3 to b,
  // .balign 4 to c, and two items of 2 bytes to 10, in hexadecimal. c stands before the alignment
  // and so keeps the unpadded offset.
  expect_symbols({
      {".struct 4; a: .long 0; b: .space 3; c: .balign 4; d: .fill 2, 2; e = .; .org 32; f:",
       {{"a", "*ABS*+4 static"},
        {"b", "*ABS*+8 static"},
        {"c", "*ABS*+b static"},
        {"d", "*ABS*+c static"},
        {"e", "*ABS*+10 static"},
        {"f", "*ABS*+20 static"}}},
      {"d: .offset 1; .org d; x:",
       {{"x", "*ABS*+0 static"}},
       "Error: invalid segment \".data\"\n"
       "Error: only constant offsets supported in absolute section"},
  });
  expect_data({{".struct; .word 0; field: .data; .byte field", "02"}});
}

TEST(Location, Subsections) {
  const std::string source =
      ".data 1\n.byte 1\n.text 1001\n.byte 2\n.data\n.byte 3\n.text\n.byte 4";
  // Subsections are laid out by number, not in source order, so the plain .text and .data come
  // first.
  const Assembly apart = assemble_cleanly(source);
  EXPECT_EQ(apart.hex(".text"), "04 02");
  EXPECT_EQ(apart.hex(".data"), "03 01");
  // -R puts the data into .text, where its subsections 0 and 1 come behind the plain text and
  // ahead of the byte from .text 1001.
  EXPECT_EQ(assemble_cleanly(source, {"-R"}).hex(".text"), "04 03 01 02");
}

TEST(Location, LinkOnceSetsTheSelectionOfACommonDataSection) {
  // These are the COMDAT flag of a COFF section header and the place of the selection byte in the
  // section symbol's auxiliary record, behind length, two counts, checksum and section number:
  // 4+2+2+4+2 = 14.
  constexpr uint32_t comdat_section = 0x1000;
  constexpr size_t selection_offset = 14;
  // In COFF 1 allows no duplicates, 2 keeps any one copy, 3 demands equal size and 4 equal
  // contents. Letter case is ignored, and an unknown type warns and acts like discard.
  const std::pair<std::string, char> types[] = {
      {"", 2}, {"discard", 2}, {"ONE_ONLY", 1}, {"same_size", 3}, {"same_contents", 4}, {"odd", 2}};
  for (const auto& [type, selection] : types) {
    const Assembly result =
        assemble_data(".section .a\n.linkonce " + type + "\n.byte 1",
                      type == "odd" ? "Warning: unrecognized .linkonce type `odd'" : "");
    EXPECT_TRUE(result.section(".a").characteristics & comdat_section) << type;
    // This must stop the test on failure, since the next line dereferences the pointer.
    ASSERT_NE(result.find_symbol(".a"), nullptr);
    EXPECT_EQ(result.find_symbol(".a")->auxiliary.at(selection_offset), selection) << type;
  }
}

}  // namespace
}  // namespace tests
