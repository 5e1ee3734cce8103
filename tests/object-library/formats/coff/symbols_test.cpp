/*
 * Builds objects whose symbols have native COFF entries, auxiliary records and line numbers, and
 * checks how these are written, read back, classified and printed. Several tests share one
 * elaborate object from object_with_debugging_symbols, whose entry numbers and file offsets
 * reappear in their expected values, so a change there affects them all. Others write a small
 * valid object and then overwrite single fields with poked, to show the reader values that the
 * writer wouldn't produce. The remaining tests cover name storage, new symbols and back ends with
 * other settings.
 */
#include "object-library/formats/coff/raw_tables.h"
#include "tests/object-library/formats/coff/coff_fixture.h"
#include "tests/support/hex.h"

namespace qiv {
namespace {

using Class = coff_storage_class;

// Calls the target's own print hook, which writes to a stdio stream, and captures the text through
// a scratch file. The stream must be closed before the file is read, or buffered output would be
// missing.
std::string printed(qiv_file& file, qiv_symbol& symbol, qiv_print_style style) {
  const Scratch scratch;
  std::FILE* stream = std::fopen(scratch.path("listing").c_str(), "w");
  file.target->_print_symbol(file, stream, symbol, style);
  std::fclose(stream);
  return scratch.read("listing");
}

Lines listing(qiv_file& file) {
  Lines lines;
  const std::vector<qiv_symbol*> symbols = qiv_read_symbols(file).value();
  for (qiv_symbol* symbol : symbols) lines.push_back(printed(file, *symbol, qiv_print_style::all));
  return lines;
}

// Two source files and two functions with lines, the later function first. Two symbols are left
// out, and one that has no native form takes two entries.
std::string object_with_debugging_symbols() {
  constexpr qiv_symbol_flags function = QIV_SYMBOL_GLOBAL | QIV_SYMBOL_FUNCTION;
  // The section address 0x100 is there to tell addresses from offsets: a line at offset 16 has to
  // be written as 0x110.
  ObjectBuilder object{{{{".text", code_flags, std::string(32, '\x90'), {}, 0x100}, {"dropped"}},
                        {{"first.c", "*ABS*", 0, QIV_SYMBOL_DEBUGGING},
                         {"_weak", "*UND*", 0, QIV_SYMBOL_WEAK},
                         {"_late", ".text", 16, function},
                         {"stab", "*ABS*", 0, QIV_SYMBOL_DEBUGGING},
                         {"gone", "dropped", 0, QIV_SYMBOL_LOCAL},
                         {"alien.c", "*ABS*", 9, QIV_SYMBOL_FILE},
                         {".bf", ".text", 16, QIV_SYMBOL_LOCAL},
                         {"a_file_name_too_long_for_its_entry.c", "*ABS*", 0, QIV_SYMBOL_DEBUGGING},
                         {"_early", ".text", 0, function},
                         {"_line", ".text", 3, QIV_SYMBOL_DEBUGGING},
                         {".text", ".text", 0, QIV_SYMBOL_SECTION}}}};
  // This drops the section, and so the symbol gone. Its native entry has an auxiliary record too,
  // so two entries must be left out of the numbering.
  object.section("dropped").output_section = &qiv_absolute_section;
  make_native(object.symbol("gone"), Class::static_, 0, 1);
  make_native(object.symbol("first.c"), Class::file, 0, 1);
  make_native(object.symbol("a_file_name_too_long_for_its_entry.c"), Class::file, 0, 1);
  // Element 0 of the returned entries is the symbol itself and element 1 its first auxiliary
  // record.
  make_native(object.symbol(".bf"), Class::function, 0, 1)[1].aux.set(coff_aux::line, 7);
  // The value 3 is an index into the line table, not an address; it has to be turned into a file
  // position when written.
  make_native(object.symbol("_line"), Class::hidden)->value_is_line_index = true;

  coff_native_entry* text = make_native(object.symbol(".text"), Class::static_, 0, 1);
  text[1].aux.set(coff_aux::length, 32);
  text[1].aux.set(coff_aux::checksum, 0xabc);
  // _early is declared static here although its flags say global. The flags win, and it is written
  // as external.
  const coff_native_entry* early = make_native(object.symbol("_early"), Class::static_, 0x20);
  coff_native_entry* late = make_native(object.symbol("_late"), Class::external, 0x20, 1);
  late[1].aux.set(coff_aux::function_size, 16);
  // References between entries are held as pointers, because the final numbers are known only once
  // symbols have been left out and reordered.
  late[1].end_target = early;
  make_native(object.symbol("_weak"), Class::external, 0, 1)[1].index_target = late;

  qiv_line_entry lines[] = {{}, {1, 16}, {2, 20}, {}, {5, 4}, {}};
  coff_symbol_from(object.symbol("_late"))->line_entries = &lines[0];
  coff_symbol_from(object.symbol("_early"))->line_entries = &lines[3];
  return object.finish().value();
}

TEST(CoffSymbols, IndexesCountExactlyTheEntriesWritten) {
  const std::string object = object_with_debugging_symbols();
  const OutsideView view = view_from_outside(object);
  // stab has no native form and is left out, as is gone. The undefined _weak moves from second
  // place to the end.
  EXPECT_THAT(view.symbol_names(), ElementsAre(".file", "_late", ".file", ".bf", ".file", "_early",
                                               "_line", ".text", "_weak"));
  // The .file symbols are chained by entry number, with 0 at the end. first.c points to 8, the
  // long file name, and passes over alien.c at 4, which had no native entry.
  EXPECT_EQ(view.symbols.at(0).number("Value"), 8U);
  EXPECT_EQ(view.symbols.at(2).number("Value"), 0U);
  EXPECT_EQ(view.symbols.at(2).at("FileName"), "alien.c");
  // Counting auxiliary records, _late is entry 2 and _early entry 10: 0 and 1 are first.c, 2 and 3
  // _late, 4 to 9 three more symbols of two entries each.
  EXPECT_EQ(view.symbol("_late").number("PointerToNextFunction"), 10U);
  EXPECT_EQ(view.symbol("_early").text("StorageClass"), "External");
  EXPECT_EQ(view.symbol("_weak").at("Linked"), "_late (2)");

  const uint32_t lines = view.sections.at(0).number("PointerToLineNumbers");
  EXPECT_EQ(view.sections.at(0).number("LineNumberCount"), 5U);
  EXPECT_EQ(view.symbol("_late").number("PointerToLineNumber"), lines);
  // A line entry takes six bytes, so index 3 lies 18 bytes into the table, at the entry that heads
  // _early.
  EXPECT_EQ(view.symbol("_line").number("Value"), lines + 3 * 6);
  EXPECT_EQ(object.substr(lines, 5 * 6),
            from_hex("02000000 0000  10010000 0100  14010000 0200  0a000000 0000  04010000 0500"));
}

TEST(CoffSymbols, AListingShowsTheEntriesAndLinesThatWereRead) {
  // The listing depends on the layout of the file: the line table starts at 20 + 2 * 40 + 32 =
  // 132, the lnnos of _late, and _line has the value 132 + 18 = 0x96. Functions show section
  // offsets, but their lines show addresses with the 0x100 included.
  const OwnedFile file = open_object(object_with_debugging_symbols());
  EXPECT_THAT(
      listing(*file),
      ElementsAre("[  0](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000008 first.c\nFile ",
                  "[  2](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x00000010 _late\n"
                  "AUX tagndx 0 ttlsiz 0x10 lnnos 132 next 10\n"
                  "_late :\n   1 : 00000110\n   2 : 00000114",
                  "[  4](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 alien.c\nFile ",
                  "[  6](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x00000010 .bf\n"
                  "AUX lnno 7 size 0x0 tagndx 0",
                  "[  8](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 "
                  "a_file_name_too_long_for_its_entry.c\nFile ",
                  "[ 10](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 _early\n"
                  "_early :\n   5 : 00000104",
                  "[ 11](sec -2)(fl 0x00)(ty   0)(scl 106) (nx 0) 0x00000096 _line",
                  "[ 12](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000000 .text\n"
                  "AUX scnlen 0x20 nreloc 0 nlnno 0 checksum 0xabc assoc 0 comdat 0",
                  "[ 14](sec  0)(fl 0x00)(ty   0)(scl 105) (nx 1) 0x00000000 _weak\n"
                  "AUX lnno 0 size 0x0 tagndx 2"));

  // Reading sorts the lines by function address, so _early, written second, now comes first. Its
  // heading and one line take two elements, which puts _late at index 2.
  const qiv_line_entry* sorted = section_named(*file, ".text").line_numbers;
  EXPECT_EQ(sorted[0].function->name, "_early");
  EXPECT_EQ(sorted[2].function->name, "_late");
  EXPECT_EQ(printed(*file, *sorted[0].function, qiv_print_style::more), "coff n l");
  EXPECT_EQ(printed(*file, *sorted[0].function, qiv_print_style::name), "_early");

  // A symbol that was made and not read, and has no native entry, is printed in the generic form.
  const ObjectBuilder made{{{{".bss", bss_flags}}, {{"_x", ".bss", 4}}}};
  EXPECT_EQ(printed(made.file(), made.symbol("_x"), qiv_print_style::all),
            "00000004 g       .bss  g   _x");
  EXPECT_THAT(printed(*file, *file->first_section->symbol, qiv_print_style::all),
              testing::EndsWith("]<corrupt info> .text"));
}

TEST(CoffSymbols, BadLineEntriesAreReportedAndSkipped) {
  const std::string object = object_with_debugging_symbols();
  // Byte 28 of a section header is the position of its line table; byte 34, used below, is the
  // line count.
  const size_t lines = peek(object, section_header(0) + 28);
  const struct {
    std::string object;
    std::string message;
    std::optional<uint32_t> lines_left;
  } cases[] = {
      {poked(object, lines, 4, 16), "illegal symbol index 0x10 in line number entry 0", 2},
      {poked(object, lines + 18, 4, 3), "illegal symbol in line number entry 3", 3},
      {poked(object, lines + 18, 4, 2), "duplicate line number information for `_late'", 5},
      {poked(object, section_header(0) + 34, 2, 33),
       "line number count (0x21) exceeds section size (0x20)"},
      {poked(object, section_header(0) + 28, 4, 0x10000), "line number table read failed"},
  };
  for (const auto& each : cases) {
    LibraryReports reports;
    const OwnedFile file = open_object(each.object);
    const bool is_read = qiv_read_symbols(*file).has_value();
    // No value means that reading the symbols failed altogether. That happens when the table as a
    // whole is unusable: 33 lines for 32 bytes of code, or a position beyond the end of the file.
    EXPECT_EQ(is_read ? std::optional{file->first_section->line_count} : std::nullopt,
              each.lines_left);
    EXPECT_THAT(reports.take(), ElementsAre("test.o: warning: " + each.message));
  }
}

TEST(CoffSymbols, TheStorageClassDecidesWhatASymbolIs) {
  const std::string object = build_object({{{".text", code_flags, "x"}}, {{".bf", ".text"}}});
  const struct {
    uint8_t storage_class;
    int16_t section;
    uint32_t value;
    uint16_t type;
    std::string expected;  // flags, section, value
  } cases[] = {
      {2, 1, 5, 0x20, "40a .text 5"}, {2, 0, 16, 0, "0 *COM* 16"},     {23, 0, 0, 0, "0 *UND* 0"},
      {105, 1, 5, 0, "82 .text 5"},   {127, 0, 0, 0, "80 *UND* 0"},    {2, 9, 5, 0, "2 *UND* 5"},
      {3, -1, 5, 0, "1 *ABS* 5"},     {6, -2, 5, 0, "4 *ABS* 5"},      {20, 1, 5, 0, "2 .text 5"},
      {8, -1, 5, 0, "4 *ABS* 5"},     {101, 1, 5, 0, "20004 .text 5"}, {0, 0, 0, 0, "0 *UND* 0"},
      {104, 1, 5, 0, "1 .text 0"},    {104, 0, 5, 0, "1 .bf 0"},
  };
  // The fields patched below lie at fixed places in the entry: value at 8, section number at 12,
  // type at 14 and storage class at 16.
  const size_t entry = symbol_entry(object, 0);
  for (const auto& each : cases) {
    std::string bytes = poked(poked(object, entry + 8, 4, each.value), entry + 14, 2, each.type);
    bytes = poked(poked(bytes, entry + 12, 2, each.section), entry + 16, 1, each.storage_class);
    const OwnedFile file = open_object(bytes);
    const qiv_symbol& symbol = *qiv_read_symbols(*file).value().at(0);
    EXPECT_EQ(util::format("%x %s %d", symbol.flags.bits(), symbol.section->name, symbol.value),
              each.expected);
  }

  LibraryReports reports;
  const OwnedFile file = open_object(poked(object, entry + 16, 1, 77));
  // Both calls fail, but the message for class 77 is expected only once.
  EXPECT_EQ(qiv_read_symbols(*file), std::nullopt);
  EXPECT_EQ(qiv_read_symbols(*file), std::nullopt);
  // A label without a section still counts as local; it only draws a warning.
  coff_symbol_entry homeless{.storage_class = Class::label};
  homeless.set_inline_name("eight_ch");
  EXPECT_EQ(coff_backend(*file).classify_symbol(*file, homeless), coff_symbol_kind::local);
  EXPECT_THAT(reports.take(),
              ElementsAre("test.o: unrecognized storage class 77 for .text symbol `.bf'",
                          "warning: test.o: local symbol `eight_ch' has no section"));
}

TEST(CoffSymbols, SectionSymbolsWithoutAHeaderShareOneNewSection) {
  // Both symbols name a section that has no header of its own. The first one read creates it and
  // the second must find it again, or the list would show .idata$4 twice.
  ObjectBuilder object{{{{"a"}, {"b"}, {"c", code_flags | QIV_SECTION_LINK_ONCE}, {"d"}},
                        {{".idata$4", "*UND*", 0, {}}, {".idata$4", "*UND*", 0, {}}}}};
  for (qiv_symbol* symbol : object.file().output_symbols()) make_native(*symbol, Class::section);
  const OwnedFile file = open_object(object.finish().value());
  EXPECT_THAT(describe_symbols(*file), testing::Each(testing::EndsWith(" .idata$4 .idata$4+0")));
  EXPECT_THAT(describe_sections(*file), ElementsAre("a 0", "b 0", "c 0", "d 0", ".idata$4 0"));
  // The new section is numbered after the four that have headers, so it can't be mistaken for one
  // of them.
  EXPECT_EQ(file->last_section->target_index, 5);
}

TEST(CoffSymbols, NamesOutliveTheCachesAndSurviveBadOffsets) {
  const std::string object =
      build_object({{{"long_section"}}, {{"_long_symbol", "long_section"}, {"", "*ABS*"}}});
  const OwnedFile file = open_object(object);
  qiv_read_symbols(*file).value();
  // Only the raw symbols are marked to be kept, so freeing the cache still empties the string
  // table. The names checked below must therefore not depend on it.
  coff_data(*file).raw_symbols.keep = true;
  ASSERT_TRUE(coff_read_raw_symbols(*file));
  EXPECT_TRUE(coff_free_symbol_cache(*file));
  EXPECT_THAT(coff_data(*file).strings.bytes, IsEmpty());
  // The section name comes first in the table and takes 12 characters and a NUL after the 4-byte
  // size, so the symbol's name is at 17.
  EXPECT_EQ(coff_raw_symbol(*file, 0).name_offset(), 17U);
  EXPECT_THAT(describe_symbols(*file), ElementsAre("D _long_symbol long_section+0", "A  *ABS*+0"));

  const auto name_at = [&](uint32_t offset) {
    const OwnedFile changed = open_object(poked(object, symbol_entry(object, 0) + 4, 4, offset));
    return std::string{qiv_read_symbols(*changed).value().at(0)->name};
  };
  // The table is 17 + 13 = 30 bytes long. Offset 29 is the last NUL and gives an empty name;
  // offset 30 is the first one outside.
  EXPECT_EQ(name_at(29), "");
  EXPECT_EQ(name_at(30), "<corrupt>");
}

TEST(CoffSymbols, NewSymbolsStartOutBlank) {
  ObjectBuilder object{{{{".text"}}, {{"_common", "*COM*", 24}, {"_label", ".text", 3, {}}}}};
  qiv_file& file = object.file();
  ASSERT_TRUE(coff_set_symbol_class(file, object.symbol("_common"), Class::external));
  ASSERT_TRUE(coff_set_symbol_class(file, object.symbol("_label"), Class::label));
  // Setting a class creates the native entry. For a common symbol its value is the size.
  EXPECT_EQ(coff_native_entries_of(object.symbol("_common"))->symbol.value, 24U);
  // A symbol that belongs to no COFF file can't be given a native entry, so the call is refused.
  qiv_symbol plain;
  EXPECT_FALSE(coff_set_symbol_class(file, plain, Class::label));
  EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);

  // The new list replaces the builder's symbols, so _common is no longer written. The debugging
  // symbol comes out as strange, in the debug pseudo-section and with value 0.
  qiv_symbol* symbols[] = {&object.symbol("_label"), coff_make_debug_symbol(file)};
  qiv_set_symtab(file, symbols);
  const OutsideView view = view_from_outside(object.finish().value());
  EXPECT_EQ(view.symbol("_label").text("StorageClass"), "Label");
  EXPECT_EQ(view.symbol("strange").text("Section"), "IMAGE_SYM_DEBUG");
  EXPECT_EQ(view.symbol("strange").number("Value"), 0U);
}

TEST(CoffSymbols, ABackEndMayKeepNamesElsewhere) {
  CustomTarget custom;
  // With this setting even short names such as _x go to the string table, without long file names
  // a file name is cut to the 18 bytes of one auxiliary entry, and names of static symbols go to
  // the .debug section.
  custom.backend.force_names_in_strings = true;
  custom.backend.long_file_names = false;
  custom.backend.symbol_name_in_debug = [](const coff_symbol_entry& symbol) {
    return symbol.storage_class == Class::static_;
  };
  // The contents of .debug are exactly as long as what will replace them: a 2-byte length, then
  // low and its NUL.
  ObjectBuilder object{{{{".debug", data_flags, "......"}},
                        {{"a_file_name_too_long.c", "*ABS*", 0, QIV_SYMBOL_FILE},
                         {"low", "*ABS*", 1, QIV_SYMBOL_LOCAL},
                         {"_x", "*UND*"}}},
                       custom.target};
  const std::string bytes = object.finish().value();
  // The table has four entries, as the file symbol takes two, so entry 4 is where the string table
  // begins; the added 4 skips its size. The name low must not appear there.
  EXPECT_EQ(bytes.substr(symbol_entry(bytes, 4) + 4), std::string(".file\0_x\0", 9));
  const OwnedFile file = open_object(bytes, &custom.target);
  // The length 4 counts the NUL after the three letters.
  EXPECT_EQ(to_hex(section_contents(*file, ".debug")), "04 00 6c 6f 77 00");
  EXPECT_THAT(describe_symbols(*file),
              ElementsAre("? a_file_name_too_lo *ABS*+0", "a low *ABS*+1", "U _x *UND*+0"));
}

}  // namespace
}  // namespace qiv
