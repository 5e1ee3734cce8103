// Line rows, the file table and the generated compilation unit.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "tests/end-to-end/debug-information/debug_readers.h"
#include "tests/support/emulator.h"

namespace tests {
namespace {

using testing::IsSubstring;

// Subsection 1 is written first, and the jump must grow to reach it.
constexpr std::string_view two_sections = R"(.globl _start
.text 1
far: ret
.text 0
_start: nop; nop
  jmp far
  .fill 200, 1, 0x90
  incl %eax
.data
  nop
.section .text$z, "x"
  pushl %ebx
  .include "parts/more.inc"
)";

// The parameter is the DWARF version, which each test hands to the assembler as --gdwarf-N.
class AutomaticRows : public testing::TestWithParam<int> {};

TEST_P(AutomaticRows, LeadADebuggerToEachLine) {
  const std::string version = std::to_string(GetParam());
  const Scratch scratch;
  scratch.write("parts/more.inc", "\n popl %ebx\n");
  const Assembly result = assemble(scratch, two_sections, {"--gdwarf-" + version});
  ASSERT_EQ(result.err, "");
  EXPECT_EQ(short_rows(result.file),
            (Lines{"0 1:5", "2 1:6", "207 1:8", "208 1:3", "209 end", "0 1:12", "1 2:2", "2 end"}));
  // Code in two sections has no single pair of bounds, so the unit needs a range list, which
  // version 5 keeps in a section of another name.
  EXPECT_NE(result.find_section(GetParam() < 5 ? ".debug_ranges" : ".debug_rnglists"), nullptr);

  const std::string image = link_image({result.file}, {"/debug:dwarf"});
  EXPECT_PRED_FORMAT2(IsSubstring, "No errors.", dwarfdump(image, {"--verify"}));
  EXPECT_PRED_FORMAT2(IsSubstring, "version = 0x000" + version, dwarfdump(image, {"--debug-info"}));
  // When version 2 is asked for, the line table still carries version 3, while the unit above
  // stays at 2.
  const int line_version = std::max(GetParam(), 3);
  EXPECT_PRED_FORMAT2(IsSubstring, "version: " + std::to_string(line_version),
                      dwarfdump(image, {"--debug-line"}));

  const uint32_t second = 0x1000 + result.section(".text").size;
  scratch.write("image.exe", image);
  // Addresses inside a row must resolve too: 0x1006 is the last byte of the jump that starts at
  // 0x1002, and 0x1001 is the second nop, which shares the row of the first.
  const std::pair<uint32_t, std::string> places[] = {
      {0x1001, "/test.s:5"}, {0x1006, "/test.s:6"},  {0x10cf, "/test.s:8"},
      {0x10d0, "/test.s:3"}, {second, "/test.s:12"}, {second + 1, "/parts/more.inc:2"}};
  for (const auto& [offset, place] : places) {
    EXPECT_PRED_FORMAT2(IsSubstring, scratch.directory() + place + ":0",
                        scratch.run_tool({"llvm-symbolizer", "--obj=image.exe",
                                          std::to_string(image_base + offset)}));
  }
}

// Two one-byte instructions in one section need no range list: the unit runs from 0 to 2. Both
// prefix maps must take effect, one on the directory and one on the relative name of the source.
TEST_P(AutomaticRows, DescribeOneSectionByItsBounds) {
  const Scratch scratch;
  scratch.write("source/main.s", "nop\nret\n");
  const Assembly result = run_kel(scratch, {"--gdwarf-" + std::to_string(GetParam()),
                                            "--debug-prefix-map", scratch.directory() + "=/top",
                                            "--debug-prefix-map", "source=src", "source/main.s"});
  const std::string dump = dwarfdump(result.file, {"--debug-info", "--debug-aranges"});
  for (const char* part :
       {"DW_AT_low_pc\t(0x00000000)", "DW_AT_high_pc\t(0x00000002)", "DW_AT_name\t(\"src/main.s\")",
        "DW_AT_comp_dir\t(\"/top\")", "DW_AT_producer\t(\"Zem KEL ", "DW_LANG_Mips_Assembler",
        "[0x00000000, 0x00000002)"}) {
    EXPECT_PRED_FORMAT2(IsSubstring, part, dump);
  }
}

// Range excludes its end, so the versions are 2 to 5.
INSTANTIATE_TEST_SUITE_P(Version, AutomaticRows, testing::Range(2, 6));

// The program behind the first row, which is at line 10.
std::string steps_after_first_row(const std::string& source) {
  const std::string hex =
      assemble_cleanly(".file 1 \"a.c\"\n.loc 1 10\n" + source).hex(".debug_line");
  // The extended opcode 00 05 02 sets the address to 0, 03 09 advances the line from 1 to 10, and
  // 01 appends the row.
  const std::string first_row = "00 05 02 00 00 00 00 03 09 01 ";
  return hex.substr(hex.find(first_row) + first_row.size());
}

// A special opcode is 13 + (line step + 5) + 14 * address step, for line steps from -5 to 8 and
// results up to 255. The first case steps 1 line and 3 bytes: 13 + 6 + 42 = 61, or 3d. A step of
// 17 bytes on the same line would give 256, so 08 adds the 17 and 12 then appends the row. Larger
// address steps take 02, line steps out of range take 03, and 00 01 01 ends the sequence.
TEST(LineProgram, TakesTheShortestStep) {
  const std::pair<std::string, std::string> cases[] = {
      {"nop; .skip 2; .loc 1 11; nop", "3d 02 01 00 01 01"},
      {".loc 1 30; nop", "03 14 01 02 01 00 01 01"},
      {".loc 1 10; nop; .skip 16", "01 08 00 01 01"},
      {".loc 1 5; .loc 1 13; .loc 1 7; nop", "0d 1a 03 7a 01 02 01 00 01 01"},
      {"nop; .skip 16; .loc 1 10; nop", "08 12 02 01 00 01 01"},
      {"nop; .p2align 8; .loc 1 11; nop", "02 80 02 13 02 01 00 01 01"},
      {"nop; .p2align 8; .loc 1 99; nop", "03 d9 00 02 80 02 01 02 01 00 01 01"},
      {".loc 1 0x80000009; nop", "03 ff ff ff ff 07 01 02 01 00 01 01"},
      {".loc 1 0", "00 01 01"},
  };
  for (const auto& [source, steps] : cases)
    EXPECT_EQ(steps_after_first_row(source), steps) << source;
}

// The usual ".loc" of compilers is read on a short path of its own; the same statements with each
// number written as a sum go through the expression parser, and must describe the same rows.
TEST(LineDirectives, ReadPlainNumbersAsTheParserDoes) {
  const std::string cases[] = {
      "1 7",
      "1 7 3",
      "1 8 0 prologue_end",
      "1 9 4 is_stmt 0",
      "1 9 is_stmt 0",
      "1 0 4 is_stmt 1",
      "1 12 2 basic_block epilogue_begin is_stmt 0 prologue_end",
      "2 123456789 987654321",
  };
  std::string plain = ".file 1 \"a.c\"\n.file 2 \"b.c\"\n";
  // Both sources start with the same file table, so a difference in the bytes can come only from
  // the .loc lines.
  std::string parsed = plain;
  for (const std::string& operands : cases) {
    plain += ".loc " + operands + "\nnop\n";
    std::istringstream words{operands};
    std::string sums;
    for (std::string word; words >> word;) {
      // Words that begin with a digit become sums and keywords stay as they are: "1 9 is_stmt 0"
      // turns into "0+1 0+9 is_stmt 0+0".
      sums += (std::isdigit(static_cast<unsigned char>(word[0])) != 0 ? "0+" : "") + word + " ";
    }
    parsed += ".loc " + sums + "\nnop\n";
  }
  EXPECT_EQ(assemble_cleanly(plain).hex(".debug_line"),
            assemble_cleanly(parsed).hex(".debug_line"));
  // One row for each .loc and one for the end of the sequence; without this check, two tables that
  // both lack rows would pass as equal.
  EXPECT_EQ(short_rows(assemble_cleanly(plain).file).size(), std::size(cases) + 1);
}

// Column, isa and is_stmt carry over to a .loc that leaves them out, while the discriminator and
// the other flags belong to one row. So the second row keeps column 7 and isa 2, but its
// discriminator is back at 0.
TEST(LineRows, KeepSomeRegistersAndDropOthers) {
  const Assembly result = assemble_cleanly(R"(.file 1 "a.c"
    .loc 1 3 7 basic_block prologue_end is_stmt 0 isa 2 discriminator 300
    nop; nop
    .loc 1 3 epilogue_begin
    nop
    .loc 1 0
    nop
    .loc_mark_labels 1
    .loc 1 4 1 is_stmt 1
    ret)");
  Lines rows;
  for (const LineRow& row : line_rows(result.file)) {
    std::ostringstream text;
    // The flags bring their own leading blank, so none is written before them.
    text << row.address << ' ' << row.line << ':' << row.column << ' ' << row.isa << ' '
         << row.discriminator << row.flags;
    rows.push_back(text.str());
  }
  EXPECT_EQ(rows, (Lines{"0 3:7 2 300 basic_block prologue_end", "2 3:7 2 0 epilogue_begin",
                         "3 0:7 2 0", "4 4:1 2 0 is_stmt", "5 4:1 2 0 is_stmt end_sequence"}));
}

// More rows than one of the blocks that keep them, and two that share an address across the edge
// between blocks, so that the second one's view counts from the first's.
TEST(LineRows, KeepTheirOrderAndViewsAcrossManyBlocks) {
  constexpr int rows = 10000;
  constexpr int shared = 4096;  // the line of the last row of the first block
  std::string source = ".file 1 \"a.c\"\n";
  for (int line = 1; line <= rows; ++line) {
    source += ".loc 1 " + std::to_string(line);
    if (line == shared) source += " view .Lfirst";
    if (line == shared + 1) source += " view .Lsecond";
    // The shared line gets no nop, so the next line's row falls at the same address.
    source += line == shared ? "\n" : "\nnop\n";
  }
  source += ".data\n.long .Lfirst, .Lsecond\n";
  const Assembly result = assemble_cleanly(source);

  const std::vector<LineRow> table = line_rows(result.file);
  ASSERT_EQ(table.size(), rows + 1U);
  for (int index = 0; index < rows; ++index) {
    EXPECT_EQ(table[index].line, index + 1U) << index;
    EXPECT_EQ(table[index].address, index < shared ? index : index - 1U) << index;
  }
  // The views are 0 and 1 as two little-endian longs. The length is given because the text begins
  // with a zero byte, which would otherwise end it.
  EXPECT_EQ(result.section(".data").bytes, std::string("\0\0\0\0\1\0\0\0", 8));
}

// The sanitizers cannot start under a limit on the address space.
#ifndef KEL_SANITIZED
// A compiler that gives each function a section of its own makes thousands of sections with a few
// rows each, and each must cost about what its rows take.
TEST(LineRows, OfManySmallSectionsTakeLittleMemory) {
  std::string source = ".file 1 \"a.c\"\n";
  for (int function = 0; function < 2000; ++function) {
    source += ".section .text$f" + std::to_string(function) + ",\"xr\"\n.loc 1 " +
              std::to_string(function + 1) + "\nnop\n";
  }
  const Scratch scratch;
  scratch.write("a.s", source);
  // The limit counts units of 1024 bytes, about 50 for each of the 2000 sections with the program
  // itself included. The shell gets the assembler's path as $0 and replaces itself with it, so the
  // status is the assembler's own.
  const RunResult result =
      scratch.run({"sh", "-c", "ulimit -v 100000; exec \"$0\" a.s", kel_path()});
  EXPECT_EQ(result.status, 0) << result.err;
}
#endif

// The first nop gets a row from its own source line. After .file 1 the nop at address 1 gets none,
// and the next row comes from .loc.
TEST(LineRows, StopBeingAutomaticAtANumberedFile) {
  const Assembly result =
      assemble_cleanly("nop\n.file 1 \"a.c\"\nnop\n.loc 1 9\nnop", {"--gdwarf-3"});
  EXPECT_EQ(short_rows(result.file), (Lines{"0 1:1", "2 1:9", "3 end"}));
}

// The header's directories and files, with white space squeezed.
std::string names_in_header(const std::string& source, Command options = {}) {
  const Scratch scratch;
  // A fixed name for the scratch directory keeps its real path out of the expected text.
  options.insert(options.end(), {"--debug-prefix-map", scratch.directory() + "=/cwd"});
  const Assembly result = assemble(scratch, source + "\n.loc 1 1\nnop", options);
  EXPECT_EQ(result.err, "");
  std::string names;
  for (const std::string& line : split_lines(dwarfdump(result.file, {"--debug-line"}))) {
    for (const char* key : {"include_directories", " name:", "dir_index:", "md5_checksum:"}) {
      // Each value is taken from the last blank on, so it brings its own separator, and a name
      // that holds a blank would lose its first part.
      if (line.find(key) != std::string::npos) names += line.substr(line.rfind(' '));
    }
  }
  return names;
}

// Entries are listed by number, not in the order written. ABC, set off by a backslash, shares the
// directory abc, and naming file 1 again in another case is no conflict. The path ab/a.c stays
// whole under directory 0.
TEST(FileTable, SplitsPathsAndSharesDirectories) {
  EXPECT_EQ(names_in_header(R"(.file 2 "abc/b.c"; .file 1 "ab/a.c"; .file 3 "ABC\\c.c"
                               .file 2 "abc/b.c"; .file 1 "AB/A.C")"),
            R"( "abc" "ab/a.c" 0 "b.c" 1 "c.c" 1)");
}

// Where the source gives no file 0, file 1 is repeated as file 0 and directory 0 is the working
// directory. In the last case .file 0 brings both itself.
TEST(FileTable, Version5SuppliesDirectoryAndFileZero) {
  EXPECT_EQ(names_in_header(R"(.file 1 "a.c"; .file 2 "incl/b.h")", {"--gdwarf-5"}),
            R"( "/cwd" "incl" "a.c" 0 "a.c" 0 "b.h" 1)");
  EXPECT_EQ(names_in_header(R"(.file 1 "source/a.c")", {"--gdwarf-5"}),
            R"( "/cwd" "source" "a.c" 1 "a.c" 1)");
  EXPECT_EQ(names_in_header(R"(.file 0 "/top" "m.c"; .file 1 "a.c"; .file 1 "a.c")"),
            R"( "/top" "m.c" 0 "a.c" 0)");
}

// The second digest has 12 digits, so 20 zeros stand before it.
TEST(FileTable, StoresDigestsInTheOrderWrittenAndZeroExtended) {
  EXPECT_EQ(names_in_header(R"(.file 0 "/top" "m.c" md5 0xffeeddccbbaa99887766554433221100
                               .file 1 "/top" "a.c" md5 0x123456789a00)"),
            R"( "/top" "m.c" 0 ffeeddccbbaa99887766554433221100)"
            R"( "a.c" 0 00000000000000000000123456789a00)");
}

TEST(DebugSections, AreOnlyThoseThatTheSourceLacks) {
  const auto debug_sections = [](const std::string& source) {
    std::string names;
    for (const ObjectSection& section : assemble_cleanly(source, {"--gdwarf-4"}).sections) {
      // Six characters are cut, so the underscore stays and separates the names.
      if (section.name.starts_with(".debug_")) names += section.name.substr(6);
    }
    return names;
  };
  EXPECT_EQ(debug_sections(".data; nop"), "");
  EXPECT_EQ(debug_sections("nop"), "_line_info_abbrev_aranges_str");
  EXPECT_EQ(debug_sections("nop; .section .debug_info; .byte 1"), "_info_line");
  EXPECT_EQ(debug_sections(".section .debug_info; .byte 1"), "_info_line");
  // A .debug_line written by the source keeps just its own byte; no rows are added for the nop.
  EXPECT_EQ(
      assemble_cleanly("nop; .section .debug_line; .byte 1", {"--gdwarf-4"}).hex(".debug_line"),
      "01");
}

TEST(DebugSections, PerFunctionSequencesJoinIntoTheUsualTable) {
  const std::string source = "nop\n.section .text.f, \"x\"\nnop\nret";
  const Assembly whole = assemble_cleanly(source, {"--gdwarf-3"});
  const Assembly split = assemble_cleanly(source, {"--gdwarf-3", "--gdwarf-sections"});
  // The first four bytes are the unit's length and are left out: in the split form a relocation
  // against .debug_line_end supplies it. The rest must agree once the pieces are joined.
  EXPECT_EQ(to_hex((split.bytes(".debug_line") + split.bytes(".debug_line.text.f")).substr(4)),
            to_hex(whole.bytes(".debug_line").substr(4)));
  // Offset 3 is the address operand behind 00 05 02.
  EXPECT_EQ(split.relocations(".debug_line.text.f"), Lines{"3 dir32 .text.f"});
  EXPECT_EQ(split.relocations(".debug_line").front(), "0 DISP32 .debug_line_end");
}

// A row that uses file 3 reports slot 2, since the gap below it is unassigned. Naming a slot again
// with another directory, name or digest is a conflict, so two digests for "a" clash although the
// message shows the same name twice.
TEST(LineDirectives, ReportBadInput) {
  const std::string file = ".file 1 \"x.s\"; ";
  const Complaint cases[] = {
      {".file -1 \"a\"", "Error: file number less than one"},
      {".file 178956938 \"a\"", "Error: file number 178956938 is too big"},
      {".file 1", "Error: missing string"},
      {".file 0 \"a\" md5 12", "Error: md5 value too small or not a constant"},
      {".file 0 \"a\" md5 0f1.5", "Error: md5 value too small or not a constant"},
      {file + ".file 1 \"y.s\"",
       "Error: file table slot 1 is already occupied by a different file (x.s vs y.s)"},
      {".file 0 \"d\" \"a\"; .file 0 \"e\" \"a\"",
       "Error: file table slot 0 is already occupied by a different file (d/a vs e/a)"},
      {".file 0 \"a\" md5 0x100000001; .file 0 \"a\" md5 0x100000002",
       "Error: file table slot 0 is already occupied by a different file (a vs a)"},
      {".loc -1 1", "Error: file number less than one"},
      {file + ".loc 2 1", "Error: unassigned file number 2"},
      {file + ".file 3 \"z\"; .loc 3 1; nop", "Error: unassigned file number 2"},
      {file + ".loc 1 1 is_stmt 2", "Error: is_stmt value not 0 or 1"},
      {file + ".loc 1 1 isa -1", "Error: isa number less than zero"},
      {file + ".loc 1 1 discriminator -1", "Error: discriminator less than zero"},
      {file + ".loc 1 1 view 1", "Error: numeric view can only be asserted to zero"},
      {file + "v: .loc 1 1 view v", "Error: symbol `v' is already defined"},
      {file + ".loc 1 1 other", "Error: unknown .loc sub-directive `other'"},
      {".loc_mark_labels 2", "Error: expected 0 or 1"},
      {file + ".data; .loc 1 1; nop", "Warning: dwarf line number information for .data ignored"},
      {file + ".loc 1 1; nop; .section .debug_line; .byte 1",
       "Fatal error: duplicate .debug_line sections"},
  };
  for (const auto& [source, message] : cases)
    EXPECT_EQ(assemble(source).messages(), message) << source;
}

// Version 5 needs file 0 as well, so with file 2 alone both 0 and 1 are reported. In the second
// case the huge gap must not bring one message for each missing slot, which the bound of 1000
// lines checks.
TEST(LineDirectives, SurviveGapsInTheFileNumbers) {
  EXPECT_EQ(assemble(".file 2 \"a\"; .loc 2 1; nop", {"--gdwarf-5"}).messages(),
            "Error: unassigned file number 0\nError: unassigned file number 1");
  const Assembly huge = assemble(".file 178956937 \"a\"; .loc 178956937 1; nop");
  EXPECT_EQ(huge.status, 1);
  EXPECT_LE(split_lines(huge.messages()).size(), 1000U);
}

}  // namespace
}  // namespace tests
