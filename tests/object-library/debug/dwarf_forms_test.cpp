/*
 * Feeds the DWARF reader with sections spelt out in hex, for forms and faults that a compiler does
 * not readily produce. Each case of the first test changes a few fields of a small valid
 * description, asks about address 1 and compares both the answer and the single message, if one is
 * expected. The second test builds a description large enough that any linear search per query
 * would show in the running time.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "tests/object-library/debug/handmade_dwarf.h"
#include "tests/support/source_lookup.h"

namespace qiv {
namespace {

using namespace tests;

// Version 5 puts the address size and the segment selector size before the header length. The rest
// up to the opcode lengths is as in the default header.
const std::string version_5_lines = "0500 0400 00000000 01 01 01 fb 0e 0d 000101010100000001000001";

TEST(DwarfForms, RareFormsAndDamage) {
  std::string indirections;
  // Each of these bytes says that the real form comes next. So long a chain has to be followed in
  // a loop, as a call per link could use up the stack.
  for (int i = 0; i < 200'000; ++i) indirections += "16";
  const struct {
    HandmadeDwarf dwarf;
    const char* answer;
    const char* report = nullptr;
  } cases[] = {
      {{}, "f a.c:7"},
      {{.function_attributes = "0316", .function_values = indirections + "08 6700"}, "g a.c:7"},
      {{.function_attributes = "3b2105 6e08 0308", .function_values = "5f5a00 6600"}, "_Z a.c:7"},
      {{.unit_attributes = "1017 1b08",
        .unit_values = "00000000 2f6400",
        .line_files = "00 612e6300 090000 00"},
       "f /d/a.c:7"},
      {{.line_program = "000502 00000000 0400 01 0204 000101"}, "f <unknown>:1"},
      {{.line_program = "000803 622e6300 000000 0402 01 090400 000101"}, "f b.c:1"},
      {{.line_program = "000502 02000000 0308 01 000502 00000000 0301 01 0204 000101"}, "f a.c:10"},
      {{.unit_header = "0500 01 04 00000000",
        .function_attributes = "0308 5517",
        .function_values = "6600 00000000",
        .line_header = version_5_lines,
        .line_files = "01 0108 02 2f00 6400  02 0108 020b 02 7800 00 612e6300 01",
        .more_sections = {{".debug_rnglists", debug_flags,
                           from_hex("05 10000000 04 00 02 07 20000000 01 00")}}},
       "f d/a.c:7"},

      {{.unit_header = "0600 00000000 04"},
       "none",
       "found dwarf version '6', this reader only handles version 2, 3, 4 and 5 information"},
      {{.unit_header = "0400 00000000 08"},
       "none",
       "found address size '8', this reader can not handle sizes greater than '4'"},
      {{.unit_header = "0400 00100000 04"},
       "none",
       "offset (4096) greater than or equal to .debug_abbrev size (19)"},
      {{.unit_values = "00000000 09"}, "none", "could not find abbrev number 9"},
      {{.unit_attributes = "1017 1b0b", .unit_values = "00000000 01"},
       "f a.c:7",
       "DW_AT_comp_dir attribute encountered with a non-string form"},
      {{.function_attributes = "0325"}, "none", "invalid or unhandled FORM value: 0x25"},
      {{.function_attributes = "0304", .function_values = "ffffffff"},
       "none",
       "info pointer extends beyond end of attributes"},
      {{.function_attributes = "030e", .function_values = "00000000"},
       "?? a.c:7",
       "can't find .debug_str section."},
      {{.function_attributes = "3111", .function_values = "10"},
       "none",
       "abstract instance recursion detected"},
      {{.function_attributes = "3111", .function_values = "70"},
       "none",
       "invalid abstract instance DIE ref"},
      {{.function_attributes = "31a03e", .function_values = "05000000"},
       "none",
       "unable to read alt ref 5"},
      {{.line_header = "0400", .line_files = "", .line_program = ""},
       "none",
       "line info section is too small (6)"},
      {{.line_header = "0100"}, "none", "unhandled .debug_line version 1"},
      {{.line_header = "0500 0401"}, "none", "line info unsupported segment selector size 1"},
      {{.line_header = "0400 00000000 01 00"},
       "none",
       "invalid maximum operations per instruction"},
      {{.line_header = "0400 00000000 01 01 01 fb 00"}, "none", "mangled line number section"},
      {{.line_header = "0400 00000000 01 01 01 fb 0e 00"}, "none", "mangled line number section"},
      {{.line_header = "0400 00000000 01 01 01 fb 0e ff"},
       "none",
       "ran out of room reading opcodes"},
      {{.line_header = version_5_lines, .line_files = "01 0708 01"},
       "none",
       "unknown format content type 7"},
      {{.line_header = version_5_lines, .line_files = "01 0108 7f"},
       "none",
       "data count (7f) larger than buffer size"},
      {{.line_program = "0405 01 0204 000101"},
       "f <unknown>:1",
       "mangled line number section (bad file number)"},
  };
  LibraryReports reports;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report != nullptr ? c.report : c.answer);
    EXPECT_EQ(SourceLookup{build_object(c.dwarf.object())}.at(1), c.answer);
    // Taking the reports in each round keeps a message from being charged to the next case.
    EXPECT_EQ(reports.take(),
              c.report != nullptr ? Lines{"DWARF error: " + std::string{c.report}} : Lines{});
  }
}

// A search through the functions, the sequences or the units would take minutes.
TEST(DwarfForms, AQueryDoesNotGrowWithTheFile) {
  constexpr uint32_t count = 60'000;
  const HandmadeDwarf dwarf;
  std::string functions, program, more_units;
  for (uint32_t i = 0; i < count; ++i) {
    // Function i covers the two bytes from 2 * i, and its row forms a sequence of its own. The
    // additional units have one byte each, starting at 120,000, where the functions end.
    functions += from_hex("02 6600") + word(2 * i) + '\2';
    program += from_hex("000502") + word(2 * i) + from_hex("01 0202 000101");
    more_units += with_length(from_hex(dwarf.unit_header + "03") + word(2 * count + i) + '\1');
  }
  ObjectSpec spec = dwarf.object();
  // Abbreviation 3, a unit without children, goes in front because the list ends at the zero byte
  // behind the existing ones.
  spec.sections[1].contents.insert(0, from_hex("031100 1101 120b 0000"));
  spec.sections[2].contents =
      with_length(from_hex(dwarf.unit_header + "01 00000000") + functions) + more_units;
  spec.sections[3].contents = with_length(from_hex(dwarf.line_header + dwarf.line_files) + program);

  SourceLookup lookup{build_object(spec)};
  const std::clock_t start = std::clock();
  // Each of the 120,000 addresses is asked about, in one lookup, so building the tables is paid
  // for only once.
  for (uint32_t address = 0; address < 2 * count; ++address)
    ASSERT_EQ(lookup.at(address), "f a.c:1");
  // The clock counts processor time, so waiting for other processes does not use up the limit.
  EXPECT_LT(std::clock() - start, 15 * CLOCKS_PER_SEC);
}

}  // namespace
}  // namespace qiv
