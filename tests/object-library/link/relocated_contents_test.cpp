/*
 * Runs relocations through the generic linker and checks both the patched bytes and the complaints
 * that reach the driver. Most tests build one file with object_with(), add it to a Link and
 * compare the image from finish() with the recorded events. One test swaps in a howto with its own
 * function, and the last calls the relocation helpers directly on a section placed by hand.
 */
#include "object-library/link/relocated_contents.h"

#include "tests/object-library/link/neutral_format.h"
#include "tests/support/hex.h"

namespace qiv {
namespace {

using testing::ElementsAre;
using tests::Link;
using tests::RelocSpec;
using tests::to_hex;
using status = qiv_reloc_status;

constexpr qiv_section_flags debug_flags = QIV_SECTION_HAS_CONTENTS | QIV_SECTION_DEBUGGING;

// Four bytes 0x11 with one relocation, and symbols of every fate.
OwnedFile object_with(const RelocSpec& reloc, const std::string& section = ".debug_info",
                      const qiv_target& target = neutral_target) {
  // "big" is one more than a byte can hold, "dropped" lies in an excluded section, and "undefined"
  // has no definition. The relocation chooses among them by name.
  return neutral_object(
      "a.o",
      {{{section, debug_flags, "\x11\x11\x11\x11", {reloc}}, {".gone", QIV_SECTION_EXCLUDE}},
       {{"big", "*ABS*", 0x100}, {"dropped", ".gone", 2}, {"undefined", "*UND*", 0, {}}}},
      target);
}

TEST(RelocatedContents, EachKindOfTroubleReachesTheDriver) {
  const std::string at = "a.o(.debug_info)";
  // A dropped symbol clears the field, addend included, so 5 does not show. An undefined one
  // counts as zero and leaves the addend, 03. The overflowing byte is still written: 0x100 + 1 +
  // 0x11 = 0x112, stored as 12. A 32-bit field at offset 1 would need bytes 1 to 4 of a 4-byte
  // section, and that is refused even for a dropped symbol.
  const std::tuple<RelocSpec, std::string, Lines> cases[] = {
      {{0, QIV_RELOC_32, "dropped", 5}, "00 00 00 00", {}},
      {{1, QIV_RELOC_8, "big", 1},
       "11 12 11 11",
       {"overflow of 8 against big at a.o(.debug_info+0x1)"}},
      {{0, QIV_RELOC_32, "undefined", 3},
       "03 00 00 00",
       {"undefined undefined at a.o(.debug_info+0x0)"}},
      {{1, QIV_RELOC_32, "big"}, "failed", {at + ": relocation \"32\" goes out of range"}},
      {{1, QIV_RELOC_32, "dropped"}, "failed", {at + ": relocation \"32\" goes out of range"}},
      {{0, QIV_RELOC_16, "dropped"},
       "failed",
       {at + ": relocation \"<unknown>\" is not supported"}},
      {{2, QIV_RELOC_8, "none"},
       "failed",
       {at + ": error: relocation for offset 0x2 has no value"}},
  };
  for (const auto& [reloc, image, events] : cases) {
    Link link{neutral_link()};
    ASSERT_TRUE(link.add(object_with(reloc)));
    const std::optional<std::string> bytes = link.finish();
    // finish() gives no value when the link fails, and the word stands in for the image.
    EXPECT_EQ(bytes ? to_hex(*bytes) : "failed", image);
    EXPECT_EQ(link.events, events);
  }
}

TEST(RelocatedContents, ADiscardedRangeDoesNotEndItsList) {
  Link link{neutral_link()};
  ASSERT_TRUE(link.add(object_with({0, QIV_RELOC_32, "dropped"}, ".debug_ranges")));
  // In .debug_ranges a pair of zeros ends the list, so a dropped address becomes 1 instead of 0.
  EXPECT_EQ(to_hex(link.finish().value()), "01 00 00 00");
}

TEST(RelocatedContents, AFileLinkedIntoItselfIgnoresUndefinedSymbolsInDebuggingSections) {
  Link link{neutral_link()};
  ASSERT_TRUE(link.add(object_with({0, QIV_RELOC_32, "undefined", 3})));
  // This has to come after add(), which fills input_chain, and before finish(), which relocates.
  // The field is then cleared: the addend 3 is gone along with the report.
  link.context.output_file = link.context.input_chain;
  EXPECT_EQ(to_hex(link.finish().value()), "00 00 00 00");
  EXPECT_THAT(link.events, ElementsAre());
}

TEST(RelocatedContents, ASpecialFunctionHasTheFirstWord) {
  // It answers with the status that the relocation's addend names.
  static constexpr reloc_howto special{
      .name = "special",
      .destination_mask = 0xff,
      .special_function = [](qiv_file&, qiv_reloc& reloc, qiv_symbol&, qiv_reloc_window,
                             qiv_section&, qiv_file*, std::string_view& message) {
        message = "mind";
        return static_cast<status>(reloc.addend);
      }};
  // The change is made on a copy, so the shared neutral_target keeps its own slot for the other
  // tests.
  qiv_target target = neutral_target;
  target._canonicalize_reloc = [](qiv_file& file, qiv_section& section,
                                  std::span<qiv_reloc*> relocs, qiv_symbol_table symbols) {
    const qiv_count count = neutral_target._canonicalize_reloc(file, section, relocs, symbols);
    // The neutral slot has already made the relocation, and just its howto is replaced. The
    // section must have at least one relocation.
    relocs[0]->howto = &special;
    return count;
  };
  // With ok the linker leaves the byte as the function left it, here untouched. With proceed it
  // carries on as usual: 0x100 plus the addend, cut to the low byte by the mask. The old 0x11 is
  // not added, since this howto has no source mask.
  const std::tuple<status, std::string, Lines> cases[] = {
      {status::ok, "11", {}},
      {status::proceed, "05", {}},
      {status::dangerous, "11", {"dangerous at a.o(.x+0x0): mind"}},
      {status::other, "11", {"a.o(.x): relocation \"special\" returns an unrecognized value 7"}},
  };
  for (const auto& [answer, first_byte, events] : cases) {
    Link link{neutral_link()};
    ASSERT_TRUE(link.add(
        object_with({0, QIV_RELOC_8, "big", static_cast<uint32_t>(answer)}, ".x", target)));
    EXPECT_EQ(to_hex(link.finish().value()), first_byte + " 11 11 11");
    EXPECT_EQ(link.events, events);
  }
}

TEST(RelocatedContents, AValueThatALinkerHasWorkedOut) {
  const OwnedFile file = object_with({});
  qiv_section& section = *file->first_section;
  qiv_section output;
  output.vma = 0x1000;
  section.output_section = &output;
  section.output_offset = 0x20;
  // The size must agree with the array below, because the range check goes by the section and not
  // by the 4 bytes it was made with.
  section.size = 6;
  std::array<uint8_t, 6> contents{};
  const auto relocate = [&](qiv_reloc_code code, qiv_size address, qiv_vma value) {
    return _qiv_final_link_relocate(*qiv_reloc_type_lookup(*file, code), *file, section, contents,
                                    address, value, 1);
  };
  // The field is at 0x1000 + 0x20 + 2 = 0x1022 and the value with its addend is 0x1001, so -0x21
  // is stored.
  EXPECT_EQ(relocate(QIV_RELOC_32_PCREL, 2, 0x1000), status::ok);
  // Bytes 3 to 6 would pass the end of a 6-byte section, so nothing is written. The overflow below
  // does write: 0x101 + 1 = 0x102 leaves 02.
  EXPECT_EQ(relocate(QIV_RELOC_32, 3, 0), status::out_of_range);
  EXPECT_EQ(relocate(QIV_RELOC_8, 0, 0x101), status::overflow);
  EXPECT_EQ(to_hex(contents), "02 00 df ff ff ff");

  tests::LibraryReports reports;
  EXPECT_FALSE(_qiv_unrecognized_reloc(*file, section, 0x63));
  EXPECT_THAT(reports.take(),
              ElementsAre("a.o: unrecognized relocation type 0x63 in section `.debug_info'",
                          testing::StartsWith("is this version of the linker - ")));
}

}  // namespace
}  // namespace qiv
