/*
 * Checks the DWARF reader against real compiler output. Sources are compiled with clang, and the
 * same addresses are put to the library and to llvm-symbolizer, whose output is brought into the
 * form that SourceLookup::at returns so that the two compare as strings. Further tests look at
 * what the reader keeps between queries, at sections that have been moved and at damaged input;
 * their expected answers are written out by hand or reduced to the messages reported.
 */
#include <gmock/gmock.h>

#include <sstream>

#include "object-library/debug/dwarf_lookup.h"
#include "object-library/formats/coff/private_data.h"
#include "tests/support/compile.h"
#include "tests/support/emulator.h"
#include "tests/support/images.h"
#include "tests/support/source_lookup.h"

namespace qiv {
namespace {

using namespace tests;

// The independent reader's answers, in the form of `SourceLookup::at`.
Lines symbolize(const std::string& file, const std::vector<uint32_t>& addresses) {
  const Scratch scratch;
  RunOptions options;
  // The tool reads one address per line from its input and answers in the same order, which is
  // what lets answers be matched to addresses by index.
  for (const uint32_t address : addresses) util::format_to(options.input, "0x%x\n", address);
  std::istringstream out{scratch.run_tool(
      {"llvm-symbolizer", "--functions=short", "--obj=" + scratch.write("file", file)}, options)};
  // Frames are appended to the last entry, so an empty one has to exist before the first line is
  // read.
  Lines answers{""};
  // Each frame is two lines, a function and its place, and a blank line ends an address. From
  // "inner", "a.c:3:5", "outer", "a.c:9:1" and a blank line comes "inner a.c:3 < outer a.c:9": the
  // column is cut off at the last colon.
  for (std::string function, place; std::getline(out, function);) {
    if (function.empty()) {
      answers.emplace_back();
    } else if (std::getline(out, place)) {
      util::format_to(answers.back(), "%s%s %s", answers.back().empty() ? "" : " < ", function,
                      place.substr(0, place.rfind(':')));
    }
  }
  // The blank line after the last address has opened one entry too many.
  answers.pop_back();
  return answers;
}

// Fails the calling test unless the library agrees with the symbolizer over a sample of the text
// section. The input must contain a fair amount of inlining, and the library must read it without
// reporting anything.
void expect_agreement(const std::string& file) {
  constexpr uint32_t address_count = 1500;
  SourceLookup lookup{file};
  const qiv_section& text = section_named(lookup.file(), ".text");
  std::vector<uint32_t> addresses;
  // Stepping by a prime and wrapping round scatters the samples over the section. The offsets do
  // not repeat before the whole section is covered, unless its size is a multiple of 7919.
  for (uint32_t i = 0; i < address_count; ++i) addresses.push_back(text.vma + i * 7919 % text.size);

  const Lines expected = symbolize(file, addresses);
  // The loop below indexes both lists, so a difference in length has to stop here.
  ASSERT_EQ(expected.size(), addresses.size());
  LibraryReports reports;
  size_t inlined = 0;
  for (size_t i = 0; i < addresses.size(); ++i) {
    // Outside of all DWARF, the library goes on to the file's own symbols.
    if (expected[i] == "?? ??:0") continue;
    ASSERT_EQ(lookup.at(addresses[i] - text.vma), expected[i]) << std::hex << addresses[i];
    inlined += expected[i].find(" < ") != std::string::npos;
  }
  // More than 75 of the 1500 answers must hold a chain of inlined calls, otherwise agreement would
  // say little about that part of the reader.
  EXPECT_GT(inlined, address_count / 20);
  EXPECT_EQ(reports.take(), Lines{});
}

TEST(CompilerDwarf, AnObjectAgreesWithTheSymbolizer) {
  expect_agreement(compile_to_object(stb_source("stb_truetype"), {"-O2", "-gdwarf-4"}));
  expect_agreement(compile_to_object(stb_source("stb_image_write"), {"-O2", "-gdwarf-2"}));
}

// One image mixes units of DWARF 4, DWARF 3 and the compiler's default version. The libraries call
// functions that none of the inputs define, hence the forced link.
TEST(CompilerDwarf, AnImageOfSeveralUnitsAgreesWithTheSymbolizer) {
  expect_agreement(link_image({compile_to_object(stb_source("stb_image"), {"-O2", "-gdwarf-4"}),
                               compile_to_object(stb_source("stb_dxt"), {"-O2", "-gdwarf-3"}),
                               compile_to_object("int start(void) { return 0; }", {"-g"})},
                              {"/debug:dwarf", "/force:unresolved"}));
}

// Compiles under a given file name, so that two units of one link can be told apart in the
// answers. The scratch directory goes away on return and the object lives on as the returned
// bytes.
std::string compiled(const std::string& name, std::string_view source) {
  const Scratch scratch;
  scratch.write(name, source);
  scratch.run_tool(clang_command({"-O1", "-g", "-c", name, "-o", "unit.o"}));
  return scratch.read("unit.o");
}

// Between the functions lies padding that no line row covers, and so no source file either: the
// compiler puts each file symbol behind the symbols of its file, where it seems to own the next.
TEST(CompilerDwarf, AnImageLinkedHereAgreesWithTheSymbolizerEvenBetweenFunctions) {
  ImageLink link{"_start"};
  ASSERT_TRUE(link.add("first.o", compiled("first.c",
                                           "int second(int);\n"
                                           "int start(void) { return second(3); }\n")));
  ASSERT_TRUE(link.add("second.o", compiled("second.c",
                                            "int second(int x) {\n"
                                            "  return x * 3;\n"
                                            "}\n")));
  // Or no reader finds the DWARF. The switch belongs to the format, and reading the names of the
  // image turns it on again, so it is turned off when the image has been read.
  qiv_file& output = link.output();
  coff_backend(output).set_long_section_names(output, true);
  const std::optional<std::string> image = link.finish();
  ASSERT_TRUE(image);
  SourceLookup lookup{*image};
  coff_backend(lookup.file()).set_long_section_names(lookup.file(), false);

  const qiv_section& text = section_named(lookup.file(), ".text");
  std::vector<uint32_t> addresses;
  // Each byte of the text is asked about instead of a sample, so that the padding is certain to be
  // covered.
  for (uint32_t offset = 0; offset < text.size; ++offset) addresses.push_back(text.vma + offset);
  const Lines expected = symbolize(*image, addresses);
  ASSERT_EQ(expected.size(), addresses.size());
  // These two checks make sure that both kinds of address occur, a line inside a function and a
  // gap without any. Without them the comparison could pass while testing neither.
  ASSERT_THAT(expected, testing::Contains(testing::HasSubstr("second.c:2")));
  ASSERT_THAT(expected, testing::Contains("?? ??:0"));
  for (size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(lookup.at(addresses[i] - text.vma), expected[i]) << std::hex << addresses[i];
  }
}

// Each function gets a section of its own, named ".text$" and the function's name. The fixed
// compilation directory makes the paths in the answers predictable.
const Command separate_functions = {"-O1", "-gdwarf-4", "-ffunction-sections",
                                    "-fdebug-compilation-dir=/src"};

constexpr std::string_view small_source = R"(int count = 1;
int first(void) { return count; }
int second(void) { return 2; }
)";

TEST(CompilerDwarf, SectionsOfAnObjectDoNotMixAndAreLeftAsTheyWere) {
  SourceLookup lookup{compile_to_object(small_source, separate_functions)};
  // Both functions begin at address 0 of their own section, so the address alone cannot decide and
  // the reader has to take the section into account.
  EXPECT_EQ(lookup.at(0, ".text$second"), "second /src/unit.c:3");
  EXPECT_EQ(lookup.at(0, ".text$first"), "first /src/unit.c:2");
  for (const qiv_section& section : lookup.file().sections()) {
    // Telling the sections apart must not leave a trace in them: a later link relies on these
    // fields being unset.
    EXPECT_EQ(section.output_section, nullptr);
    EXPECT_EQ(section.vma + section.output_offset, 0U);
  }

  // A link moves a section: what was read no longer holds.
  qiv_section output;
  output.vma = 0x1000;
  section_named(lookup.file(), ".text$second").output_section = &output;
  // The second function now lies at 0x1000, while the earlier queries saw it at 0. An answer from
  // stale tables would miss it.
  EXPECT_EQ(lookup.at(0, ".text$second"), "second /src/unit.c:3");
}

TEST(CompilerDwarf, SymbolsAreFoundBeforeAndAfterTheNameTablesAreBuilt) {
  SourceLookup lookup{compile_to_object(small_source, separate_functions)};
  // The cache outlives the rounds, so later queries run on whatever earlier ones have built up.
  // With three global symbols, 50 rounds make 150 queries, and the answers must not change on the
  // way.
  dwarf2_cache cache;
  for (int round = 0; round < 50; ++round) {
    Lines found;
    for (const qiv_symbol* symbol : lookup.symbols()) {
      if (!symbol->flags.has(QIV_SYMBOL_GLOBAL)) continue;
      found.push_back(
          describe_position(_qiv_dwarf2_find_symbol_line(lookup.file(), {}, *symbol, cache)));
    }
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, (Lines{"?? /src/unit.c:1", "first /src/unit.c:2", "second /src/unit.c:3"}));
  }
}

TEST(CompilerDwarf, ARebasedImageIsCorrectedByItsSymbols) {
  SourceLookup lookup{link_image(
      {compile_to_object("int start(void) { return 0; }", separate_functions)}, {"/debug:dwarf"})};
  // Only the section moves, while the addresses in the DWARF stay as linked. The reader can find
  // the difference of 0x100000 by comparing a symbol's address with that of the function of the
  // same name.
  section_named(lookup.file(), ".text").vma += 0x100000;
  EXPECT_EQ(lookup.at(0), "start /src/unit.c:1");
}

TEST(CompilerDwarf, AnyOneDamagedByteIsSurvived) {
  const std::string object = compile_to_object(
      "static int twice(int x) { return x * x; }\nint n;\nint f(int x) { n++; return twice(x) + n; "
      "}\nint g(void) { return n; }",
      separate_functions);
  const OwnedFile intact = open_object(object);
  LibraryReports reports;
  for (const qiv_section& section : intact->sections()) {
    // The name is tested in the loop condition, so a section without debugging data ends at once.
    // Positions come from the intact file, since a damaged copy keeps the same layout.
    for (size_t i = 0; section.name.starts_with(".debug") && i < section.size; ++i) {
      for (const char byte : {'\0', '\x16', '\x7f', '\xff'}) {
        std::string damaged = object;
        damaged[section.contents_pos + i] = byte;
        // The answer is of no interest: a wrong one is acceptable, a crash or a hang is not. A
        // fresh lookup for each copy keeps tables of one from serving the next.
        SourceLookup{damaged}.at(12, ".text$f");
      }
    }
  }
  const Lines seen = reports.take();
  // More than 100 reports show that the damage did reach the reader's checks and was not merely
  // skipped over.
  EXPECT_GT(seen.size(), 100U);
  for (const std::string& report : seen) EXPECT_TRUE(report.starts_with("DWARF error: ")) << report;
}

}  // namespace
}  // namespace qiv
