/*
 * Checks the arithmetic at the edges of relocation, architecture lookup and number scanning.
 * Overflow rules are tried at and just past their limits, first through qiv_check_overflow and
 * then through a real field, which must agree. Installing a relocation is tried on a buffer that
 * covers only the end of a section. The other tests compare fixed inputs with fixed results.
 */
#include <gtest/gtest.h>

#include "object-library/core/file_settings.h"
#include "tests/object-library/core/bare_file.h"
#include "tests/support/hex.h"

namespace qiv {
namespace {

// With the source mask at 0xff, the byte already in the field is added to the value.
constexpr reloc_howto byte_howto(complain_overflow rule) {
  return {.bit_size = 8,
          .overflow_rule = rule,
          .partial_in_place = true,
          .source_mask = 0xff,
          .destination_mask = 0xff};
}

TEST(Relocations, OverflowRulesAtTheirLimits) {
  // A bitfield passes if the bits above the field are all zeros or all ones, which gives -256 to
  // 255 for eight bits.
  const struct {
    complain_overflow rule;
    int32_t lowest, highest;
  } rules[] = {{complain_overflow::as_signed, -128, 127},
               {complain_overflow::as_unsigned, 0, 255},
               {complain_overflow::bitfield, -256, 255}};
  const OwnedFile file = bare_file(qiv_direction::write);
  for (const auto& r : rules) {
    for (const int32_t value : {r.lowest - 1, r.lowest, r.highest, r.highest + 1}) {
      SCOPED_TRACE(value);
      const auto expected =
          value < r.lowest || value > r.highest ? qiv_reloc_status::overflow : qiv_reloc_status::ok;
      EXPECT_EQ(qiv_check_overflow(r.rule, 8, 0, 32, value), expected);
      // The shift by 2 takes the factor 4 away again, so the limits stay the same.
      EXPECT_EQ(qiv_check_overflow(r.rule, 8, 2, 32, value * 4), expected);

      // The same sum, with part of it already in the field.
      const int32_t addend = value > 0 ? 1 : r.lowest < 0 ? -1 : 0;
      // For 128 under the signed rule the field holds 1 and 127 is passed in, so neither part
      // overflows but the sum does. The unsigned rule gets 0 for -1, since a stored 0xff would
      // count as 255.
      std::array field{static_cast<uint8_t>(addend)};
      EXPECT_EQ(_qiv_relocate_contents(byte_howto(r.rule), *file, value - addend, field), expected);
      // The low byte is written even on overflow: 256 leaves 0.
      EXPECT_EQ(field[0], static_cast<uint8_t>(value));
    }
  }
  EXPECT_EQ(qiv_check_overflow(complain_overflow::bitfield, 32, 0, 32, 0x80000000),
            qiv_reloc_status::ok);
}

TEST(Relocations, InstallingMakesAFieldRelativeAndChecksItsPlace) {
  const OwnedFile file = bare_file(qiv_direction::write);
  qiv_section& section = *qiv_make_section(*file, ".text");
  section.size = 16;
  section.symbol->value = 0x20;
  const reloc_howto howto{.size_code = reloc_size_code::four_bytes,
                          .bit_size = 32,
                          .pc_relative = true,
                          .partial_in_place = true,
                          .pc_relative_offset = true,
                          .source_mask = 0xffffffff,
                          .destination_mask = 0xffffffff};
  // These are bytes 8 to 15 of the section, so the field at 12 starts at tail[4] and already holds
  // 1.
  std::array<uint8_t, 8> tail{0, 0, 0, 0, 1};
  const auto install = [&](qiv_size address) {
    qiv_reloc reloc{section.symbol_ptr, address, 0x100, &howto};
    std::string_view message;
    return qiv_install_relocation(*file, reloc, {tail, 8}, section, message);
  };
  // A four-byte field at 13 would end at 17, past the size of 16, and 7 lies before the buffer; 12
  // ends exactly at 16.
  EXPECT_EQ(install(13), qiv_reloc_status::out_of_range);
  EXPECT_EQ(install(7), qiv_reloc_status::out_of_range);
  EXPECT_EQ(install(12), qiv_reloc_status::ok);
  // 0x20 + 0x100 - 12 + 1 = 0x115, stored lowest byte first.
  EXPECT_EQ(tests::to_hex(tail), "00 00 00 00 15 01 00 00");
}

TEST(Relocations, CodeNames) {
  const auto name = [](int code) {
    return qiv_get_reloc_code_name(static_cast<qiv_reloc_code>(code));
  };
  // The numbers are positions in the list of codes, so adding or removing a code shifts those
  // after it. 2369 is the end marker, and past it there is no name.
  EXPECT_EQ(name(2), "QIV_RELOC_32");
  EXPECT_EQ(name(586), "QIV_RELOC_CTOR");
  EXPECT_EQ(name(902), "QIV_ARELOC_BFIN_PUSH");
  EXPECT_EQ(name(2368), "QIV_RELOC_S12Z_OPR");
  EXPECT_EQ(name(2369), "@@overflow: QIV_RELOC_UNUSED@@");
  EXPECT_EQ(name(2370), std::nullopt);
}

TEST(Architectures, NamesCompatibilityAndFill) {
  // Case does not matter, and the next line shows that the colon may be left out.
  const qiv_arch_info& i386 = *qiv_scan_arch("I386");
  const qiv_arch_info& wide = *qiv_scan_arch("i386x86-64");
  const qiv_arch_info* intel = qiv_lookup_arch(qiv_architecture::i386, 5);
  EXPECT_EQ(&i386, qiv_lookup_arch(qiv_architecture::i386, 0));
  EXPECT_EQ(wide.printable_name, "i386:x86-64");
  EXPECT_EQ(qiv_scan_arch("i486"), nullptr);
  // Of two compatible machines the more specific one comes back, here intel; a different word or
  // address size gives null.
  EXPECT_EQ(i386.compatible(i386, *intel), intel);
  EXPECT_EQ(i386.compatible(i386, wide), nullptr);
  EXPECT_EQ(wide.compatible(wide, *qiv_scan_arch("i386:x64-32")), nullptr);
  // Code is filled with the longest no-op that fits: 5 is 2 + 2 + 1 here, and 13 is 10 + 3 on the
  // wide machine.
  EXPECT_EQ(tests::to_hex(*i386.fill(5, false, true)), "66 90 66 90 90");
  EXPECT_EQ(tests::to_hex(*wide.fill(13, false, true)), "66 2e 0f 1f 84 00 00 00 00 00 0f 1f 00");
}

TEST(Addresses, AreScannedInThirtyTwoBits) {
  // The length counts the characters used, leading space and sign included. "019" is octal and
  // stops at the 9, "0xg" yields just its 0, and a lone "-" uses nothing.
  const struct {
    const char* text;
    unsigned base;
    qiv_vma value;
    size_t length;
  } cases[] = {{"0x10,", 0, 16, 4}, {" 10", 16, 16, 3},          {"019", 0, 1, 2}, {"0xg", 0, 0, 1},
               {"-1", 0, ~0U, 2},   {"4294967296", 10, ~0U, 10}, {"-", 0, 0, 0}};
  for (const auto& c : cases) {
    const qiv_scanned_vma scanned = qiv_scan_vma(c.text, c.base);
    EXPECT_EQ(std::pair(scanned.value, scanned.length), std::pair(c.value, c.length)) << c.text;
  }
  // 2^32 is held at the highest value, the same one 0xffffffff gives, so only this flag tells them
  // apart.
  EXPECT_TRUE(qiv_scan_vma("4294967296", 0).saturated);
  EXPECT_FALSE(qiv_scan_vma("0xffffffff", 0).saturated);
}

}  // namespace
}  // namespace qiv
