// Integer literals of every radix and length, and the directives that store them.

#include "tests/end-to-end/data-and-symbols/cases.h"

namespace tests {
namespace {

TEST(Integers, LiteralsOfEveryForm) {
  // The number of digits does not decide the size: 00000000001 and 0x000000001 are long but fit in
  // 32 bits. In 08 the leading zero selects octal, so the number ends before the 8, which is then
  // junk.
  expect_data({
      {".byte 10, 0x10, 0XaB, 010, 0b101, 0B11, 0, 00, 'A", "0a 10 ab 08 05 03 00 00 41"},
      {".byte 10UL, 10ull, 7u, 7L", "0a 0a 07 07"},
      {".long 4294967295, 00000000001, 037777777777", "ffffffff 01000000 ffffffff"},
      {".long 0x000000001, 0x0_0_0_5", "01000000 05000000"},
      {".byte 0x", "00", "Warning: zero assumed for missing expression"},
      {".byte 08", "00", "Error: junk at end of line, first unrecognized character is `8'"},
      {".byte 0xg", "00", "Error: junk at end of line, first unrecognized character is `g'"},
  });
}

TEST(Integers, AnApostropheDoesNotTakeTheEndOfItsLine) {
  // The apostrophe takes the newline as its character, 0a, but the newline still ends the
  // statement; otherwise the second .byte would be read as part of the first. In the same way ';
  // is 3b and does not separate statements.
  const Assembly result = assemble_cleanly(".data\n.byte '\n.byte ';,2", {"-f"});
  EXPECT_EQ(result.hex(".data"), "0a 3b 02");
}

TEST(Integers, EveryWidth) {
  // A value fits if it does as either a signed or an unsigned number, so a byte takes -128 to 255.
  // 256 and -129 keep their low bits, 00 and 7f, with a warning. An empty or unusable operand
  // stores zero and the list goes on: 0f1.5 between 2 and 3 leaves 3 in place.
  expect_data({
      {".byte 255, -1, -128; .dc.b 1", "ff ff 80 01"},
      {".short 1; .hword 2; .word -2; .value 65535; .dc 3", "0100 0200 feff ffff 0300"},
      {".int 1; .long -1; .dc.l 0x12345678; .dc.a 2", "01000000 ffffffff 78563412 02000000"},
      {".octa 1, -2", "01" + repeated("00", 15) + "fe" + repeated("ff", 15)},
      {".word", ""},
      {".byte 256", "00", "Warning: value 0x100 truncated to 0x0"},
      {".byte -129", "7f", "Warning: value 0xffffff7f truncated to 0x7f"},
      {".short 0x12345", "45 23", "Warning: value 0x12345 truncated to 0x2345"},
      {".short 65535, -32768, 65536", "ffff 0080 0000", "Warning: value 0x10000 truncated to 0x0"},
      {".short -32769", "ff7f", "Warning: value 0xffff7fff truncated to 0x7fff"},
      {".byte 1,,2", "01 00 02", "Warning: zero assumed for missing expression"},
      {".byte 1, 1+1, 3, 256", "01 02 03 00", "Warning: value 0x100 truncated to 0x0"},
      {".short 1, -1 ; .long 2, 0f1.5, 3", "0100 ffff 02000000 00000000 03000000",
       "Error: floating point number invalid"},
      {".long 0f1.5", "00000000", "Error: floating point number invalid"},
  });
}

TEST(Integers, WideValuesTakeTheSignOfTheTrueResult) {
  // The value has 32 bits, and the upper half of a .quad is filled by the sign of the true result:
  // -1 fills with ones, while 0x80000000 and ~0 count as positive and fill with zeros. Carries are
  // lost, so 0xfffffff0+0x20 is 0x10, and -16>>4 is 0x0fffffff.
  expect_data({
      {".quad -1, 0x80000000, ~0", "ffffffffffffffff 0000008000000000 ffffffff00000000"},
      {".quad -1+2, 1-2, -0", "0100000000000000 ffffffffffffffff 0000000000000000"},
      {".quad -2*-3, 2*-3", "0600000000000000 faffffffffffffff"},
      {".quad 6/-3, -6/-3, -7%2", "feffffffffffffff 0200000000000000 ffffffffffffffff"},
      {".quad -1&0xff, 1|-2, ~-1", "ff00000000000000 ffffffffffffffff 0000000000000000"},
      {".quad -1<<4, -16>>4, !-1", "f0ffffffffffffff ffffff0f00000000 0000000000000000"},
      {".quad 0xfffffff0+0x20", "1000000000000000"},
      {"m = -1; .quad m, m+2", "ffffffffffffffff 0100000000000000"},
      {"a: .space 2; b: .quad b-a, a-b", "0000 0200000000000000 feffffffffffffff"},
  });
}

TEST(Integers, BigNumbers) {
  const std::string too_long = "Warning: bignum truncated to 40 bytes";
  // Underscores separate 32-bit words, highest first: 0x1_2__4 is the words 1, 2, 0, 4, stored
  // from the 4 upward. The longest literal has 81 digits, one more than 40 bytes hold, so its
  // leading 1 is lost. Unary operators work on big numbers, but a binary one replaces such an
  // operand by 0, hence 0x100000000+1 is 1.
  expect_data({
      {".quad 4294967296, 040000000000", "0000000001000000 0000000001000000"},
      {".quad 18446744073709551615, -0x100000000", "ffffffffffffffff 00000000ffffffff"},
      {".quad 0b1" + repeated("0", 32) + ", ~0x100000000", "0000000001000000 fffffffffeffffff"},
      {".octa 0x1_2__4", "04000000 00000000 02000000 01000000"},
      {".octa 0x800000000000", "000000000080" + repeated("00", 10)},
      {".byte !0x100000000, -0xffffffffff", "00 01", "Warning: bignum truncated to 1 byte"},
      {".long 0x123456789", "89674523", "Warning: bignum truncated to 4 bytes"},
      {".quad 0x1" + repeated("0", 79) + "5", "0500000000000000", too_long},
      {".quad 0x1_2", "0200000001000000",
       "Error: a bignum with underscores must have exactly 4 words"},
      {".quad 0x0_0_0_123456789", "8967452300000000",
       "Error: a bignum with underscores may not have more than 8 hex digits in any word"},
      {".byte 0x100000000+1, 2+0f1.0", "01 02",
       "Warning: left operand is a bignum; integer 0 assumed\n"
       "Warning: right operand is a float; integer 0 assumed"},
  });
}

// The small values are the examples of the DWARF standard.
TEST(Integers, Leb128) {
  // Each byte holds 7 bits, low ones first, and its top bit says that more follow. In the signed
  // form bit 6 of the last byte is the sign: 127 needs ff 00, since 7f alone is -1. The b-a row
  // depends on its own length: with one byte the distance would be 128, which does not fit in one,
  // so it takes two and the value is 129, 81 01.
  expect_data({
      {".uleb128 0, 2, 127, 128, 129, 130, 12857", "00 02 7f 8001 8101 8201 b964"},
      {".sleb128 2, -2, 127, -127, 128, -128, 129, -129", "02 7e ff00 817f 8001 807f 8101 ff7e"},
      {".sleb128 0, 63, 64, -64, -65", "00 3f c000 40 bf7f"},
      {".uleb128 0xffffffff, -1", "ffffffff0f ffffffff0f"},
      {".sleb128 0xffffffff, 0x80000000, -0x80000000", "ffffffff0f 8080808008 8080808078"},
      {".sleb128 0-0x80000001", "ffffffff77"},
      {".uleb128 0x100000000, 0xffffffffffffffff", "8080808010 ffffffffffffffffff01"},
      {".sleb128 0x800000000000, -0x100000000", "80808080808020 8080808070"},
      {".sleb128 0xffffffffffffffff", "ffffffffffffffffff01"},
      {"n = -1; .sleb128 n, later; later = -65", "7f bf7f"},
      {"a: .uleb128 b-a; .space 127; b:", "8101" + repeated("00", 127)},
      {".uleb128", "00", "Warning: zero assumed for missing expression"},
  });
}

TEST(Integers, UnknownValuesBecomeRelocations) {
  const Assembly result = assemble_cleanly(".data\n.long far+4, here\nhere: .rva far");
  // The stored bytes hold the addend: 4 for far+4, and 8 for here, which is expressed as an offset
  // from the start of .data.
  EXPECT_EQ(result.hex(".data"), "04 00 00 00 08 00 00 00 00 00 00 00");
  EXPECT_EQ(result.relocations(".data"), (Lines{"0 dir32 far", "4 dir32 .data", "8 rva32 far"}));
}

TEST(Integers, PlacesThatHoldNoValues) {
  // .bss takes zeros, since they need no bytes in the file, and refuses other values.
  expect_messages({
      {".bss; .byte 0; .uleb128 0", ""},
      {".bss; .byte 1", "Error: attempt to store non-zero value in section `.bss'"},
      {".bss; .sleb128 1", "Error: attempt to store non-zero value in section `.bss'"},
      {".struct 0; .long x", "Error: attempt to store value in absolute section"},
      {".long %eax", "Warning: register value used as expression"},
      {".rva 5", "Fatal error: rva without symbol"},
  });
}

TEST(Integers, MriModeAlignsAfterAnOddNumberOfBytes) {
  // The pad goes in before the wider item, not behind the odd bytes: ".byte 2,3" follows ".byte 1"
  // directly, and .word, due at offset 3, first gets one zero byte. In this mode ".space 0" gives
  // no warning, unlike in the tests of .space without it.
  expect_data(
      {{".byte 1; .byte 2,3; .word 4", "01 02 03 00 0400"},
       {".ds.b 1; .word 4", "00 00 0400"},
       {".space 0; .space -1", "", "Warning: .space repeat count is negative (-1), ignored"}},
      {"-M"});
}

}  // namespace
}  // namespace tests
