/*
 * Builds small COFF objects in memory from section and symbol descriptions and checks the bytes
 * that result. Many tests hand those bytes to view_from_outside for a second reading, and some
 * also link and run them or read them back through open_object. Tests that need an unusual state
 * change the builder first and call finish last, since finish is the step that yields either the
 * bytes or an error. Warnings and errors are collected by a LibraryReports that has to exist
 * before the call that produces them.
 */
#include <ctime>

#include "object-library/formats/coff/link_settings.h"
#include "object-library/link/context.h"
#include "tests/object-library/formats/coff/coff_fixture.h"
#include "tests/support/emulator.h"
#include "tests/support/hex.h"

namespace qiv {
namespace {

// The parameter is the target to write for, so every TEST_P on this class runs once with the plain
// format and once with the big-object one.
class EachObjectFormat : public testing::TestWithParam<const qiv_target*> {};
INSTANTIATE_TEST_SUITE_P(CoffWriter, EachObjectFormat,
                         testing::Values(&pe_i386_target, &pe_bigobj_i386_target));

// Finishes the object itself, so the caller must have made all its changes beforehand and must not
// call finish again. The messages have to match exactly and in order; an empty list therefore
// asserts that the failure is silent apart from the error code.
void expect_failure(ObjectBuilder& object, qiv_error error, const Lines& messages) {
  LibraryReports reports;
  EXPECT_EQ(object.finish(), std::nullopt);
  EXPECT_EQ(qiv_get_error(), error);
  EXPECT_EQ(reports.take(), messages);
}

// The image returns 42 only if both relocations and the symbol offset are right: the helper loads
// 0x0a, and the caller adds the word at _value, which lies 4 bytes into the data section and holds
// 0x20, so 10 + 32 = 42. The first data word is ffffffff, so a lost offset would give 9 instead.
TEST_P(EachObjectFormat, OutsideToolsReadLinkAndRunOurObjects) {
  // call _a_helper_with_a_long_name; add _value, %eax; ret
  const std::string caller = build_object(
      {{{".text",
         code_flags,
         from_hex("e8 00000000 03 05 00000000 c3"),
         {{1, QIV_RELOC_32_PCREL, "_a_helper_with_a_long_name"}, {7, QIV_RELOC_32, "_value"}}},
        {".data$with_a_long_name", data_flags, from_hex("ffffffff 20000000")}},
       {{"_a_helper_with_a_long_name", "*UND*"},
        {"_value", ".data$with_a_long_name", 4},
        {"_shared", "*COM*", 16},
        {"_start", ".text", 0, QIV_SYMBOL_GLOBAL | QIV_SYMBOL_FUNCTION},
        {"eight_ch", "*ABS*", 7, QIV_SYMBOL_LOCAL}}},
      *GetParam());
  // The helper is a separate object, so the call can only be resolved by linking the two through
  // the long symbol name.
  const std::string helper = build_object({{{".text", code_flags, from_hex("b8 0a000000 c3")}},
                                           {{"_a_helper_with_a_long_name", ".text"}}},
                                          *GetParam());

  const OutsideView view = view_from_outside(caller);
  EXPECT_EQ(view.header.number("Machine"), 0x14cU);
  // The plain format sets the 32-bit machine and line-numbers-stripped bits, 0x100 + 0x4. The
  // big-object header is expected to show no characteristics.
  EXPECT_EQ(view.header.number("Characteristics"), GetParam() == &pe_i386_target ? 0x104U : 0U);
  // The table holds its own 4-byte size, then the section name (22 characters and a NUL) and the
  // helper's name (26 and a NUL). The name eight_ch adds nothing because exactly eight characters
  // still fit in the symbol entry.
  EXPECT_EQ(view.header.number("StringTableSize"), 4U + 23 + 27);
  // The bytes in brackets are the raw header field, a slash and the decimal digit 4: the long name
  // is the first string after the size word.
  EXPECT_EQ(view.sections.at(1).at("Name"), ".data$with_a_long_name (2F 34 00 00 00 00 00 00)");
  EXPECT_THAT(view.relocs,
              ElementsAre(".text+1 REL32 _a_helper_with_a_long_name", ".text+7 DIR32 _value"));
  Lines symbols;
  for (const Fields& symbol : view.symbols) {
    symbols.push_back(util::format("%s %d %d %s", symbol.at("Name"), symbol.number("Section"),
                                   symbol.number("Value"), symbol.text("StorageClass")));
  }
  // The order differs from the specification: functions and locals come first, then the other
  // defined globals and the common symbol, and undefined symbols last. A common symbol has section
  // number 0 and carries its size, here 16, as its value.
  EXPECT_THAT(symbols,
              ElementsAre("_start 1 0 External", "eight_ch -1 7 Static", "_value 2 4 External",
                          "_shared 0 16 External", "_a_helper_with_a_long_name 0 0 External"));
  EXPECT_EQ(run_image(link_image({caller, helper})).result, 42U);
}

// The header's relocation count has 16 bits, and 0xffff in it is reserved as the overflow mark.
// The three counts are the last that fits, the first that doesn't although it would still fit
// numerically, and one well beyond.
TEST_P(EachObjectFormat, RelocationCountsOverflowIntoAnExtraEntry) {
  for (const uint32_t count : {0xfffeU, 0xffffU, 70'000U}) {
    SCOPED_TRACE(count);
    SectionSpec table{".data", data_flags, std::string(4 * count, '\0')};
    for (uint32_t i = 0; i < count; ++i) table.relocs.push_back({4 * i, QIV_RELOC_32, "_start"});
    // mov _table + 4 * (count - 1), %eax; ret
    const SectionSpec text{".text",
                           code_flags,
                           poked(from_hex("a1 00000000 c3"), 1, 4, 4 * (count - 1)),
                           {{1, QIV_RELOC_32, "_table"}}};
    // The table is filled with relocations against _start, and the code loads its last slot. The
    // image can therefore only return the right address if the very last relocation was found and
    // applied.
    const std::string object =
        build_object({{table, text}, {{"_start", ".text"}, {"_table", ".data"}}}, *GetParam());

    const OutsideView view = view_from_outside(object);
    const Fields& header = view.sections.at(0);
    const bool overflows = count >= 0xffff;
    EXPECT_EQ(header.number("RelocationCount"), std::min(count, 0xffffU));
    // Overflow adds the bit 0x01000000 to the characteristics, which tells readers to look for the
    // real count elsewhere.
    EXPECT_EQ(header.number("Characteristics"), overflows ? 0xc1300040 : 0xc0300040);
    // On overflow the first relocation entry is not a relocation: its address field holds the
    // total, including itself, so 0xffff relocations give 0x10000. Without overflow the same
    // position holds the address of the first real relocation, which is 0.
    EXPECT_EQ(peek(object, header.number("PointerToRelocations")), overflows ? count + 1 : 0);
    // The one added here is the relocation in .text. The counting entry must not turn up as a
    // relocation, or the size would be one higher.
    ASSERT_EQ(view.relocs.size(), count + 1);
    // _start is at the beginning of .text, which the linked image places 0x1000 above its base.
    EXPECT_EQ(run_image(link_image({object})).result, image_base + 0x1000);

    // Our own reader has to skip the counting entry too, so that index count - 1 is still the last
    // relocation of the table.
    const Lines relocs = describe_relocs(*open_object(object, GetParam()));
    ASSERT_EQ(relocs.size(), count + 1);
    EXPECT_EQ(relocs[count - 1], util::format(".data+%x dir32 _start", 4 * (count - 1)));
    EXPECT_EQ(relocs[count], ".text+1 dir32 _table");
  }
}

TEST(CoffWriter, ContentsArePaddedEvenAtTheEndOfTheFile) {
  // The 4 in the last field is a power of two, so the four bytes of .text are to be padded to 16.
  const std::string object = build_object({{{".text", code_flags, "abcd", {}, 0, 4},
                                            {".data"},
                                            {".bss", bss_flags, std::string(8, '\0')}}});
  // With neither symbols nor relocations the characteristics are 0x010d: the bits for stripped
  // relocations, line numbers and local symbols join the 32-bit one. The symbol table position and
  // count stay zero.
  EXPECT_EQ(to_hex(object.substr(0, 20)), to_hex(from_hex("4c01 0300 00000000 00000000 00000000"
                                                          "0000 0d01")));
  // Contents start after the file header and three section headers, 20 + 3 * 40 = 140. Nothing
  // follows them in this file, so the padding has to be written out for the file to reach the size
  // its header promises.
  EXPECT_EQ(object.substr(140), "abcd" + std::string(12, '\0'));
  Lines sections;
  for (const Fields& section : view_from_outside(object).sections) {
    sections.push_back(util::format("%d at %d", section.number("RawDataSize"),
                                    section.number("PointerToRawData")));
  }
  // The .bss section keeps its size of 8 but gets no file position, as it has no bytes in the
  // file; an empty section gets neither.
  EXPECT_THAT(sections, ElementsAre("16 at 140", "0 at 0", "8 at 0"));
}

// The alignment is stored as the power plus one in the hex digit worth 0x100000: power 2 gives 3,
// and power 13 gives 0xe. Some names outrank the flags: .rdata is read-only and .data writable
// whatever the flags say, and .debug_line becomes discardable data of alignment 1 even with code
// flags. The match on .rdata is on the whole name, as .rdata$x stays writable.
TEST(CoffWriter, FlagsAndNamesGiveTheCharacteristics) {
  const qiv_section_flags writable_code = code_flags.without(QIV_SECTION_READONLY);
  const struct {
    SectionSpec section;
    uint32_t expected;
  } cases[] = {
      {{".text", writable_code}, 0xe0300020},
      {{".rdata", data_flags}, 0x40300040},
      {{".rdata$x", data_flags}, 0xc0300040},
      {{".data", data_flags | QIV_SECTION_READONLY, "", {}, 0, 13}, 0xc0e00040},
      {{".reloc", {}, "", {}, 0, 0}, 0x42100040},
      {{"zeros", bss_flags | QIV_SECTION_COFF_SHARED}, 0xd0300080},
      {{"hidden", QIV_SECTION_COFF_NOREAD | QIV_SECTION_READONLY | QIV_SECTION_EXCLUDE}, 0x300800},
      {{"never", QIV_SECTION_NEVER_LOAD}, 0xc0300800},
      {{".debug_line", writable_code | QIV_SECTION_EXCLUDE}, 0x42100040},
      {{".zem.linkonce.wi.x", QIV_SECTION_LINK_ONCE}, 0x42101040},
      {{".stab"}, 0x42300040},
      {{".stabstr"}, 0x42100040},
  };
  ObjectSpec spec;
  for (const auto& each : cases) spec.sections.push_back(each.section);
  const OutsideView view = view_from_outside(build_object(spec));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(view.sections.at(i).text("Name"), cases[i].section.name);
    EXPECT_EQ(view.sections.at(i).number("Characteristics"), cases[i].expected) << i;
  }

  // The same writable .text as in the first case loses its write bit, 0x80000000, once the file is
  // marked as having protected text.
  ObjectBuilder protected_text{{{{".text", writable_code}}}};
  protected_text.file().flags.set(QIV_FILE_WRITE_PROTECTED_TEXT);
  EXPECT_EQ(peek(*protected_text.finish(), section_header(0) + 36), 0x60300020U);
}

// The setting lives in the back end and so carries over from one file to the next. The test uses
// its own target to keep the change away from other tests.
TEST(CoffWriter, LongSectionNamesCanBeSwitchedOffUntilAFileShowsOne) {
  const CustomTarget custom;
  const ObjectSpec spec{{{"ninechars"}}};
  const std::string with_table = build_object(spec, custom.target);
  // Even without symbols the header's symbol position is filled in, because the string table is
  // found through it. Its size is 4 + 9 + 1 = 14, or 0x0e.
  EXPECT_EQ(with_table.substr(peek(with_table, symbols_pos_field)),
            std::string("\x0e\0\0\0ninechars\0", 14));

  // The temporary builder only supplies a file to call the setter with; the builds that follow are
  // affected as well.
  custom.backend.set_long_section_names(ObjectBuilder{{}, custom.target}.file(), false);
  const std::string cut = build_object(spec, custom.target);
  EXPECT_EQ(cut.substr(section_header(0), 8), "ninechar");
  // With the name cut to eight characters no string table is needed, so the file ends right after
  // its only section header.
  EXPECT_EQ(cut.size(), section_header(1));

  // The opened file is dropped at once. Reading a long section name is what switches the setting
  // back on for the next build.
  open_object(with_table, &custom.target);
  EXPECT_EQ(build_object(spec, custom.target), with_table);
}

TEST(CoffWriter, RelocationsAreWrittenWithoutSymbols) {
  const std::string object =
      build_object({{{".data", data_flags, "12345678", {{4, QIV_RELOC_RVA, "*ABS*"}}, 0x100}}});
  // The address is the section's 0x100 plus the offset 4. A relocation against the absolute
  // section has no symbol to name, so its index is written as all ones, and it ends the file.
  EXPECT_EQ(to_hex(object.substr(section_header(1) + 8)), "04 01 00 00 ff ff ff ff 07 00");
}

TEST(CoffWriter, ARelocationNeedsASymbolThatIsWritten) {
  const ObjectSpec spec{{{".data", data_flags, "1234", {{0, QIV_RELOC_32, "gone"}}}, {"dropped"}},
                        {{"stays", ".data"}, {"gone", "dropped"}, {"outside", "*UND*"}}};
  // Sending the section to the absolute section drops it from the output, and its symbol gone with
  // it. The relocation still refers to that symbol, whose position in the list is 1.
  ObjectBuilder discarded{spec};
  discarded.section("dropped").output_section = &qiv_absolute_section;
  expect_failure(discarded, qiv_error::bad_value,
                 {"test.o: reloc against a non-existent symbol index: 1"});

  ObjectBuilder unlisted{spec};
  // This symbol is never put in the output list. Its client_index is set by hand so that the
  // message has a known number to show.
  qiv_symbol* stranger = qiv_make_empty_symbol(unlisted.file());
  stranger->client_index = 3;
  unlisted.section(".data").out_relocs[0]->symbol_pointer = &stranger;
  expect_failure(unlisted, qiv_error::bad_value,
                 {"test.o: reloc against a non-existent symbol index: 3"});

  const ObjectBuilder other{spec};
  ObjectBuilder redirected{spec};
  // The relocation holds a pointer to a symbol pointer, so both this variable and the other
  // builder must live until finish. The symbol belongs to another file, yet the relocation comes
  // out against the symbol outside of this one.
  qiv_symbol* foreign = &other.symbol("outside");
  redirected.section(".data").out_relocs[0]->symbol_pointer = &foreign;
  EXPECT_THAT(view_from_outside(*redirected.finish()).relocs, ElementsAre(".data+0 DIR32 outside"));
}

TEST(CoffWriter, WhatTheFormatCannotHoldFailsTheFile) {
  // The largest power the header can express is 13, so 14 is the first to fail.
  ObjectBuilder aligned{{{{"wide", data_flags, "", {}, 0, 14}}}};
  expect_failure(aligned, qiv_error::nonrepresentable_section,
                 {"test.o: section wide: alignment 2**14 not representable"});

  // The number in the message is one more than the 32767 sections asked for.
  ObjectBuilder crowded{{std::vector<SectionSpec>(0x7fff, {"s"})}};
  expect_failure(crowded, qiv_error::file_too_big, {"test.o: too many sections (32768)"});

  // A long name is stored as a slash and a decimal offset in eight characters, which leaves seven
  // digits. The first name ends at 4 + 9,999,995 + 1 = 10,000,000, so the second would need an
  // offset of eight digits.
  ObjectBuilder wordy{{{{std::string(9'999'995, 'n')}, {"one_too_far"}}}};
  expect_failure(wordy, qiv_error::file_too_big,
                 {"test.o: section one_too_far: string table overflow at offset 10000000"});

  ObjectBuilder many_lines{{{{".text"}}}};
  many_lines.section(".text").line_count = 0x10000;
  expect_failure(many_lines, qiv_error::file_truncated,
                 {"test.o: line number overflow: 0x10000 > 0xffff"});

  // The first pair fits in 32 bits by itself and only overflows once the headers are added; the
  // second adds up to exactly 2**32, which would wrap to 0. Only the size fields are set, so no
  // such contents are ever allocated.
  for (const auto& [first, second] : {std::pair{0xfffffffeU, 0U}, {0x80000000U, 0x80000000U}}) {
    ObjectBuilder huge{{{{"a"}, {"b"}}}};
    huge.section("a").size = first;
    huge.section("b").size = second;
    expect_failure(huge, qiv_error::file_too_big, {});
  }
}

TEST(CoffWriter, OnlyABigObjectHoldsMoreSectionsThanSixteenBitsCount) {
  // The symbol sits in the last of 70,000 sections, so its section number is itself too large for
  // 16 bits.
  ObjectSpec spec{std::vector<SectionSpec>(70'000, {"s"}), {{"_last", "last"}}};
  spec.sections.back().name = "last";
  const std::string object = build_object(spec, pe_bigobj_i386_target);
  EXPECT_THAT(describe_symbols(*open_object(object, &pe_bigobj_i386_target)),
              ElementsAre("D _last last+0"));
  // The format works only when the caller passes the target: it is neither recognized from the
  // bytes nor found by name.
  EXPECT_EQ(recognition_error(object), qiv_error::wrong_format);
  EXPECT_EQ(qiv_find_target_by_name("pe-bigobj-i386"), nullptr);
}

TEST(CoffWriter, AFinalLinkIsForgivenItsAlignmentAndItsLineCount) {
  LibraryReports reports;
  qiv_link_context link;
  ObjectBuilder object{{{{".text", code_flags, "", {}, 0, 14}}}};
  // Attaching a link context makes this a final link, which turns the alignment error into a
  // warning.
  coff_data(object.file()).link = &link;
  object.section(".text").line_count = 0x10002;
  EXPECT_EQ(coff_sizeof_headers(object.file(), link), 20U + 224 + 40);
  // The line count 0x10002 is split over two fields: the high half, 1, goes into the relocation
  // count and the low half, 2, into the line count. The alignment falls back to 2**13, the 0xe in
  // the characteristics 0x60e00020.
  EXPECT_EQ(to_hex(object.finish().value().substr(section_header(0) + 32, 8)),
            "01 00 02 00 20 00 e0 60");
  EXPECT_THAT(reports.take(),
              ElementsAre("test.o: warning: section .text: alignment 2**14 not representable"));
}

// Each record starts with its length in 4-byte words, counting that word. The first write holds a
// record of two words and one of a single word, so the load address becomes the count 2, while the
// given address 0x5000 is replaced by 0.
TEST(CoffWriter, TheLibraryListCountsItsRecords) {
  LibraryReports reports;
  ObjectBuilder object{{{{".lib", data_flags, std::string(12, '\0'), {}, 0x5000}}}};
  qiv_section& list = object.section(".lib");
  const auto put = [&](std::string_view hex) {
    EXPECT_TRUE(qiv_set_section_contents(object.file(), list, util::as_bytes(from_hex(hex))));
    return reports.take();
  };
  EXPECT_THAT(put("02000000 61626300 01000000"), IsEmpty());
  EXPECT_EQ(list.lma, 2U);
  EXPECT_EQ(list.vma, 0U);
  // A length of zero would never advance to a next record, and the next case claims three words
  // where only two are present. Both are reported as assertions.
  EXPECT_THAT(put("00000000"), ElementsAre("assertion"));
  EXPECT_THAT(put("03000000 61626300"), ElementsAre("assertion"));
}

// Each section's own symbol comes last, so that all of them have to move.
ObjectSpec link_once_sections(uint32_t count) {
  ObjectSpec spec;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string name = util::format("function%d", i);
    spec.sections.push_back({".text$" + name, code_flags | QIV_SECTION_LINK_ONCE, "\xc3"});
    spec.symbols.push_back(
        {"_" + name, ".text$" + name, 0, QIV_SYMBOL_GLOBAL | QIV_SYMBOL_FUNCTION});
  }
  // A second loop keeps all the function symbols in front, so that symbols[i] is the function of
  // sections[i].
  for (const SectionSpec& section : spec.sections) {
    spec.symbols.push_back({section.name, section.name, 0, QIV_SYMBOL_SECTION});
  }
  return spec;
}

// Gives each section's own symbol room for one auxiliary entry, where the section's details and
// duplicate selection are stored. It has to run before finish, and the symbols must already have
// native entries.
void describe_sections_in_their_symbols(const ObjectBuilder& object) {
  for (const qiv_section& section : object.file().sections()) {
    coff_native_entries_of(*section.symbol)->symbol.aux_count = 1;
  }
}

TEST(CoffWriter, ALinkOnceSectionLeadsWithItsOwnSymbol) {
  ObjectSpec spec = link_once_sections(4);
  spec.sections[0].relocs = {{0, QIV_RELOC_32, "_function1"}};
  spec.sections[1].flags |= QIV_SECTION_LINK_DUPLICATES_ONE_ONLY;
  spec.sections[2].flags |= QIV_SECTION_LINK_DUPLICATES_SAME_SIZE;
  spec.sections[3].flags |= QIV_SECTION_LINK_DUPLICATES_SAME_CONTENTS;
  ObjectBuilder object{spec};
  describe_sections_in_their_symbols(object);
  const std::string bytes = object.finish().value();

  const OutsideView view = view_from_outside(bytes);
  const OwnedFile file = open_object(bytes);
  // _function1 was second in the list and is moved by the reordering, so the relocation must
  // follow it to its new index.
  EXPECT_THAT(view.relocs, ElementsAre(".text$function0+0 DIR32 _function1"));
  const char* const selections[] = {"Any", "NoDuplicates", "SameSize", "ExactMatch"};
  for (size_t i = 0; i < 4; ++i) {
    const SectionSpec& written = spec.sections[i];
    // The view lists symbols without their auxiliary entries, so each section accounts for two of
    // them: its own symbol, then its function.
    EXPECT_EQ(view.symbols.at(2 * i).at("Name"), written.name);
    EXPECT_EQ(view.symbols.at(2 * i).text("Selection"), selections[i]);
    const qiv_section& section = section_named(*file, written.name);
    // The one-only selection is read back as an ordinary section, without any link-once flag. The
    // relocation flag is left out because only the first section has a relocation and the
    // specification doesn't mention it.
    EXPECT_EQ(section.flags.without(QIV_SECTION_RELOC), i == 1 ? code_flags : written.flags);
    EXPECT_EQ(coff_section_data_of(section)->group_name, spec.symbols[i].name);
    // In raw entries each section takes three: its symbol, the auxiliary entry and the function.
    // The function of section 1 is thus at 3 + 2 = 5.
    EXPECT_EQ(coff_section_data_of(section)->comdat_symbol_index, 3 * i + 2);
  }
}

TEST(CoffWriter, LinkOnceSectionsCostTimeInProportionToTheirNumber) {
  const auto time_for = [](uint32_t count) {
    std::clock_t best = std::numeric_limits<std::clock_t>::max();
    // The fastest of three rounds counts, which dampens noise, and the clock starts only after the
    // object is described, so that only writing and reading are measured.
    for (int round = 0; round < 3; ++round) {
      ObjectBuilder object{link_once_sections(count)};
      describe_sections_in_their_symbols(object);
      const std::clock_t start = std::clock();
      const OwnedFile file = open_object(object.finish().value());
      EXPECT_EQ(qiv_read_symbols(*file).value().size(), 2 * count);
      best = std::min(best, std::clock() - start);
      EXPECT_EQ(file->last_section->format_data->group_name,
                util::format("_function%d", count - 1));
    }
    return best;
  };
  // Forty times the sections. A search for each section would take well over ten times the limit.
  EXPECT_LT(time_for(20'000), 4 * 40 * time_for(500));
}

}  // namespace
}  // namespace qiv
