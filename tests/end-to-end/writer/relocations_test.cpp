// What becomes of a reference: a value in its field, a relocation, or a message.

#include <gmock/gmock.h>

#include "tests/support/assemble.h"
#include "tests/support/emulator.h"
#include "tests/support/link_driver.h"

namespace tests {
namespace {

// One source with the bytes expected in .text and its relocations, each written as offset in hex,
// type and symbol.
struct RelocationCase {
  std::string source;
  std::string hex;
  Lines relocations;
};

void expect_relocations(const std::vector<RelocationCase>& cases) {
  for (const RelocationCase& row : cases) {
    SCOPED_TRACE(row.source);
    const Assembly result = assemble_cleanly(row.source);
    EXPECT_EQ(result.hex(), row.hex);
    EXPECT_EQ(result.relocations(), row.relocations);
  }
}

// In PE the field holds the addend, and a pc-relative one counts from the field's end.
TEST(Relocations, FieldHoldsTheAddend) {
  // A label that is not global is replaced by its section, with its offset added to the field: in
  // the second row a is at 1, so a+1 becomes .text with 2. A defined global is treated alike,
  // except in a .linkonce section, where the relocation keeps naming g. `x-.` holds 4 because
  // DISP32 counts from the end of the field, 4 bytes after the dot.
  expect_relocations({
      {".long x+4; .short x+1; .byte x", "04 00 00 00 01 00 00", {"0 dir32 x", "4 16 x", "6 8 x"}},
      {"nop; a: .long a+1", "90 02 00 00 00", {"1 dir32 .text"}},
      {".long g; .data; .byte 0; .globl g; g:", "01 00 00 00", {"0 dir32 .data"}},
      {"nop; call f+2", "90 e8 02 00 00 00", {"2 DISP32 f"}},
      {"nop; call f; .section .x,\"x\"; nop; f:", "90 e8 01 00 00 00", {"2 DISP32 .x"}},
      {".code16; nop; call f", "90 e8 00 00", {"2 DISP16 f"}},
      {"nop; loop f", "90 e2 00", {"2 DISP8 f"}},
      {".code16; nop; jmp 0x7c00", "90 e9 00 7c", {"2 DISP16 *ABS*"}},
      {"nop; .long x-.", "90 04 00 00 00", {"1 DISP32 x"}},
      {".rva x+3; .secrel32 a; .data; .long 0; a:",
       "03 00 00 00 04 00 00 00",
       {"0 rva32 x", "4 secrel32 .data"}},
      {"mov $x@secrel32+2, %eax", "b8 02 00 00 00", {"1 secrel32 x"}},
      {".long c+1; .comm c, 8", "01 00 00 00", {"0 dir32 c"}},
      {".long a+1; a = b+2; b = x+4", "07 00 00 00", {"0 dir32 x"}},
      {".weakref a, x; .long a", "00 00 00 00", {"0 dir32 x"}},
      {".long .x+1; .section .x; .byte 0", "01 00 00 00", {"0 dir32 .x"}},
      {".long g+1, Lx; .section .x; .linkonce; .long 0; .globl g; g: Lx:",
       "01 00 00 00 04 00 00 00",
       {"0 dir32 g", "4 dir32 .x"}},
  });
}

TEST(Relocations, WhatIsKnownInTheEndNeedsNone) {
  // A data field of one byte takes both 255 and -256, as the fourth row shows. In the last row L1
  // to L2 is 2 + 2 = 4 bytes of .text; the .long between them went to .data and does not count.
  expect_relocations({
      {"call f; nop; .globl f; f:", "e8 01 00 00 00 90", {}},
      {"a: .byte b-a, n, 9-n, -n; b: n = 5", "04 05 04 fb", {}},
      {"a: .quad a-b, b-a; b:", "f0 ff ff ff ff ff ff ff 10 00 00 00 00 00 00 00", {}},
      {".byte a, b; a = 255; b = -256", "ff 00", {}},
      {"L1: .byte L2-L1, L1-L2; .short L2-L1-2; .data; .long L2-L1; .text; L2:", "04 fc 02 00", {}},
  });
}

TEST(Relocations, ReferencesThatCannotBeWritten) {
  // The limits lie one step beyond the values that fit: 256 for a byte, -65537 for a short. The
  // distance of `loop` is signed, so there 128 is already too large, though a .byte would hold it.
  // The number after "at" is the offset of the field, not of the instruction.
  expect_source_cases({
      {"nop; .byte a; a = 256", "", "Error: value of 256 too large for field of 1 byte at 1"},
      {".short a; a = -65537", "", "Error: value of -65537 too large for field of 2 bytes at 0"},
      {"loop a; .space 128; a:", "", "Error: value of 128 too large for field of 1 byte at 1"},
      {"L1: .space 300; .byte L2-L1; L2:", "",
       "Error: value of 301 too large for field of 1 byte at 300"},
      {"a: .long a-b; .data; b:", "",
       "Error: can't resolve `.text' {.text section} - `b' {.data section}"},
      {".long -b; .data; b:", "", "Error: can't resolve `0' {*ABS* section} - `b' {.data section}"},
      {".long x-r; r = %eax", "", "Error: register value used as expression"},
      {".long r; r = %eax", "", "Error: register value used as expression"},
      {".eqv b, b+1; .long b", "", "Error: symbol definition loop encountered at `b'"},
      {".quad x", "", "Error: can not do 8 byte relocation"},
      {".long _GLOBAL_OFFSET_TABLE_", "",
       "Error: cannot represent relocation type QIV_RELOC_386_GOTPC"},
      {".long x-_GLOBAL_OFFSET_TABLE_", "",
       "Error: cannot represent relocation type QIV_RELOC_386_GOTOFF"},
      {"call x-_GLOBAL_OFFSET_TABLE_", "",
       "Error: a pc-relative field cannot count from the global offset table"},
      {"mov $x@secrel32, %ax", "", "Error: 4-byte relocation cannot be applied to 2-byte field"},
      {"jmp 1f", "", "Error: local label `\"1\" (instance number 1 of a fb label)' is not defined"},
      {"a = c; .comm c, 4", "", "Error: `a' can't be equated to common symbol `c'"},
  });
}

TEST(Relocations, ExplicitOnes) {
  // The addend of .reloc is added to what the field already holds, 1 + 2 = 3 in the first row. In
  // the fifth, explicit relocations keep their written order, c before a, and are merged with the
  // others by offset: c at 8 goes before y at 9, and a follows c although its offset is 0. The
  // sixth puts one 4-byte field across two subsections.
  expect_relocations({
      {".long 1; .reloc 0, dir32, x+2", "03 00 00 00", {"0 dir32 x"}},
      {"nop; a: .long 0; Lb: .reloc a, QIV_RELOC_16, Lb", "90 05 00 00 00", {"1 16 .text"}},
      {"a: .long 0, 0; .globl g; g: .reloc a+4, rva32, g",
       "00 00 00 00 00 00 00 00",
       {"4 rva32 g"}},
      {".long 0; .reloc 0, dir32", "00 00 00 00", {"0 dir32 *ABS*"}},
      {".reloc 8, QIV_RELOC_8, c; .reloc 0, QIV_RELOC_8, a; .long 0, x; .byte 0; .long y",
       "00 00 00 00 00 00 00 00 00 00 00 00 00",
       {"4 dir32 x", "8 8 c", "0 8 a", "9 dir32 y"}},
      {".short 0; .text 1; .short 0; .reloc 0, dir32, x+0x04030201", "01 02 03 04", {"0 dir32 x"}},
  });
  const std::string outside = "Error: reloc not within (fixed part of) section";
  // The whole field has to lie in bytes of fixed size: in the second row 2 are there, and the
  // .space behind them does not make up the 4 that dir32 needs. In the last row x is 200 bytes
  // into .data, more than a signed 8-bit field can hold.
  expect_source_cases({
      {".long 0; .reloc 4, dir32, x", "", outside},
      {".short 0; .space 100; .reloc 0, dir32, x", "", outside},
      {".long 0; .reloc -1, dir32, x", "", outside},
      // The no-ops of a code alignment are its padding, however many they are.
      {"nop; c: .p2align 1; .reloc c, dir32, x; mov %eax, %ebx", "", outside},
      {"nop; c: .p2align 3; .reloc c, dir32, x; mov %eax, %ebx", "", outside},
      {".long 0; .reloc u, dir32, x", "", "Error: invalid offset expression"},
      {".long 0; .reloc 0, dir32, r; r = %eax", "", "Error: invalid reloc expression"},
      {".long 0; .reloc 0, QIV_RELOC_64, x", "", "Error: unrecognized reloc type"},
      {".byte 0; .reloc 0, DISP8, x; .data; .space 200; .globl x; x:", "",
       "Error: relocation overflow"},
  });
}

// Padding for the branches gives the alignment more no-ops than it would have without, which must
// not make room for the field.
TEST(Relocations, ExplicitOneOverAlignmentIsRefusedWithBranchPadding) {
  const std::string source = R"(c1:
	movl $f2, %ecx
	cmpl (%esi), %ecx
	jne c1
	cmpw $3, %ax
	jg c1
	movl $0x12345678, 0x12345678(%eax,%ebx,4)
p7:	jne f15
	movl $f16, %ebp
	jmp p7
c17:	.p2align 2, 0x90, 3
	.reloc c17, dir32, ext_reloc
	movl %gs:0x14, %eax)";
  // The empty option list is the run without branch padding. Both runs must give exactly this one
  // message.
  for (const Command& options : {Command{}, Command{"-mbranches-within-32B-boundaries"}}) {
    EXPECT_EQ(assemble(source, options).messages(),
              "Error: reloc not within (fixed part of) section")
        << (options.empty() ? "no padding" : options[0]);
  }
}

TEST(Relocations, NarrowDistanceToAnExternalFitsAnywhereInTheSection) {
  // 40000 is outside the signed 16-bit range, let alone the 8 bits of `loop`. The fields still fit
  // because they hold just the addend, 1 and 0, and not the distance from the start of the
  // section.
  EXPECT_THAT(assemble_cleanly(".code16; .space 40000; call f+1; loop f").hex(),
              testing::EndsWith("00 e8 01 00 e2 00"));
}

TEST(Relocations, DistancesLinkToTheirTargets) {
  // The absolute address in `text` has to be where the linked code starts, or the calls miss. From
  // 0 in eax the calls add 1, 10, 100 and 1, which makes 112; the last inc leaves the zero flag
  // clear, so the jnz is taken, adds 10 and returns with 122.
  const Assembly result = assemble_cleanly(R"(
	.globl _start, _add_100
	text = 0x401000
_start:	xor %eax, %eax
	call text + 0x40
	call later
	.byte 0xe8; 1: .long 0; .reloc 1b, DISP32, _add_100
	.byte 0xe8; 1: .long 0; .reloc 1b, DISP32, text + 0x40
	jnz text + 0x48
	.org 0x40
	inc %eax
	ret
	.org 0x48
	add $10, %eax
	ret
_add_100: add $100, %eax
	ret
	later = text + 0x48)");
  EXPECT_EQ(run_image(link_image({result.file})).result, 122);

  // The nop is at 0x1000 and the call ends at 0x1006, so the linked distance is 0x1106 - 0x1006 =
  // 0x100.
  Link link{{.base = 0x1000}};
  link.add("a.o", assemble_cleanly("nop; call 0x1106").file);
  EXPECT_THAT(to_hex(link.finish().value()), testing::HasSubstr("90 e8 00 01 00 00"));
}

// The auxiliary entry of a section's symbol has a 16-bit count of its relocations.
uint64_t counted_by_section_symbol(const Assembly& result) {
  // The section's length takes the first 4 bytes of the entry, and the count follows it.
  constexpr size_t reloc_count_offset = 4;
  const ObjectSymbol* text = result.find_symbol(".text");
  // The size is checked before the load, which would otherwise read past a short entry.
  // ADD_FAILURE does not leave the function, and ASSERT cannot be used in one that returns a
  // value, hence the return of 0.
  if (text == nullptr || text->auxiliary.size() < reloc_count_offset + 2) {
    ADD_FAILURE() << "no auxiliary entry for .text";
    return 0;
  }
  return util::load_little_endian(util::as_bytes(text->auxiliary).data() + reloc_count_offset, 2);
}

TEST(Relocations, SectionSymbolCountsExplicitOnesToo) {
  EXPECT_EQ(counted_by_section_symbol(assemble_cleanly("nop")), 0);
  // One comes from the reference to y, the other from .reloc.
  EXPECT_EQ(counted_by_section_symbol(assemble_cleanly(".long 0, y; .reloc 0, dir32, x")), 2);
}

TEST(Relocations, MoreThanTheHeaderCanCount) {
  const Assembly result = assemble_cleanly(".rept 70000; .long x; .endr");
  const Lines relocations = result.relocations();
  ASSERT_EQ(relocations.size(), 70000);
  // The last field starts at 69999 * 4 = 279996, or 0x445bc. The reader finds all 70000, while the
  // 16-bit count wraps to 4464.
  EXPECT_EQ(relocations.back(), "445bc dir32 x");
  EXPECT_EQ(counted_by_section_symbol(result), 70000 % 0x10000);
}

TEST(Relocations, LabelNamedLikeItsSectionKeepsItsMeaning) {
  // Gives "value class" for each symbol called x; class 3 is static and 2 is external.
  const auto symbols_named_x = [](const Assembly& result) {
    Lines found;
    for (const ObjectSymbol& symbol : result.symbols) {
      if (symbol.name != "x") continue;
      found.push_back(std::to_string(symbol.value) + " " + std::to_string(symbol.storage_class));
    }
    return found;
  };
  // A plain label at the start of its section shares the section's symbol, so x appears once. A
  // global one needs an entry of its own.
  EXPECT_EQ(symbols_named_x(assemble_cleanly(".section x; x: .byte 0")), Lines{"0 3"});
  EXPECT_EQ(symbols_named_x(assemble_cleanly(".section x; .globl x; x: .byte 0")),
            (Lines{"0 3", "0 2"}));

  // Here the label is at 4, so it cannot be the section's symbol, and `.long x` must hold 4, the
  // label's offset, rather than 0.
  const Assembly inside = assemble_cleanly(".section x; a: .long a; x: .long x");
  EXPECT_EQ(symbols_named_x(inside), (Lines{"4 3", "0 3"}));
  EXPECT_EQ(inside.hex("x"), "00 00 00 00 04 00 00 00");
}

TEST(Relocations, GlobalInsideLinkOnceSectionLinksToItself) {
  // _second is 4 bytes into its section. If that offset were counted in the field as well as in
  // the symbol, the mov would read past it; loading 2 and adding 100 shows that it is counted
  // once.
  const Assembly result = assemble_cleanly(R"(
	.globl _start, _first, _second, _add_100
_start:	mov _second, %eax
	jmp _add_100
	.section .text$first, "x"
	.linkonce discard
_first:	.long 1
_second: .long 2
_add_100: add $100, %eax
	ret)");
  EXPECT_EQ(run_image(link_image({result.file})).result, 102);
}

}  // namespace
}  // namespace tests
