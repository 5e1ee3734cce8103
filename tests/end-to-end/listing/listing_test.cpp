// The listing of -a.

#include <gtest/gtest.h>

#include "tests/support/assemble.h"
#include "tests/support/compile.h"

namespace tests {
namespace {

using testing::IsNotSubstring;
using testing::IsSubstring;

// The column between the line number and the text of a line without data.
const std::string no_data = "              \t";

std::string listing(const std::string& source, const Command& options = {"-aln"},
                    const std::map<std::string, std::string>& files = {}) {
  return assemble(".data\n" + source, options, files).out;
}

// Only the texts of the lines, behind that of ".data".
std::string texts(const std::string& listing) {
  std::string joined;
  // The search starts at the first line feed, which skips the row of ".data". Rows that only
  // continue the bytes of a statement hold no tab and so add nothing, while a row with an empty
  // text adds a lone "|". A text with a tab of its own would be taken again from that tab, so the
  // sources given here keep tabs out of their text.
  for (size_t tab = listing.find('\t', listing.find('\n')); tab != std::string::npos;
       tab = listing.find('\t', tab + 1)) {
    joined += listing.substr(tab + 1, listing.find('\n', tab) - tab - 1) + "|";
  }
  return joined;
}

// Every page but the first opens with a form feed. The title and subtitle take a line each even
// when empty, so a header counts as three lines of the page.
std::string header(int page, const std::string& title = "", const std::string& subtitle = "") {
  return std::string{page > 1 ? "\f" : ""} + "KEL LISTING test.s \t\t\tpage " +
         std::to_string(page) + "\n" + title + "\n" + subtitle + "\n";
}

const std::string first_line = "   1" + no_data + ".data\n";

TEST(Listing, ShowsAddressesDataAndMessages) {
  // A row shows four bytes, so the ten of the string take three rows and the next address is 000a.
  // The fill makes 200 bytes, but the listing stops after the first row and four continuations, 20
  // bytes in all. Each 0xa1b2 is stored low byte first, as B2A1.
  EXPECT_EQ(
      listing("# comment\r\n.ascii \"0123456789\"\nnop; .byte 256\n.fill 100, 2, 0xa1b2\n"),
      first_line + "   2" + no_data +
          "# comment\n"
          "   3 0000 30313233 \t.ascii \"0123456789\"\n"
          "   3      34353637 \n"
          "   3      3839\n"
          "   4 000a 9000     \tnop; .byte 256\n"
          "****  Warning: value 0x100 truncated to 0x0\n"
          "   5 000c B2A1B2A1 \t.fill 100, 2, 0xa1b2\n"
          "   5      B2A1B2A1 \n   5      B2A1B2A1 \n   5      B2A1B2A1 \n   5      B2A1B2A1 \n");
  EXPECT_PRED_FORMAT2(IsSubstring,
                      "   2 ???? 01000000 \t.long 1; .err\n****  Error: .err encountered\n",
                      listing(".long 1; .err"));
}

// Several records may begin in one frag; a branch, an alignment or a change of section ends it.
// The padding that is put behind an alignment, and at the end of a section, belongs to the
// statement before it.
TEST(Listing, GivesEachStatementTheBytesFromItsStartToTheNext) {
  for (const std::string options : {"-aln", "-alns"}) {
    const std::string out = listing(
        ".text\nnop; .p2align 3\njmp 1f\n1: ret\n.byte 2\n.ascii \"ab\"\n.data\n"
        ".fill 2, 2, 0x7788\n",
        {options});
    const std::string expected = first_line + "   2" + no_data +
                                 ".text\n"
                                 "   3 0000 908DB426 \tnop; .p2align 3\n"
                                 "   3      00000000 \n"
                                 "   4 0008 EB00     \tjmp 1f\n"
                                 "   5 000a C3       \t1: ret\n"
                                 "   6 000b 02       \t.byte 2\n"
                                 "   7 000c 61629090 \t.ascii \"ab\"\n"
                                 "   8" +
                                 no_data + ".data\n" + "   9 0000 88778877 \t.fill 2, 2, 0x7788\n";
    // Only the front is compared, since "-alns" puts the symbols behind the rows.
    EXPECT_EQ(out.substr(0, expected.size()), expected) << options;
  }
}

// A directive that leaves a section is listed in it, where its padding begins; but the padding is
// listed with the last statement that put bytes there, however the section ends, and whether
// branches are padded too, which raises its alignment.
TEST(Listing, ListsTheEndOfASectionWithItsLastStatement) {
  for (const Command& options :
       {Command{"-aln"}, Command{"-alns"}, Command{"-aln", "-mbranches-within-32B-boundaries"}}) {
    // The section ends in four ways: by a statement in another section, by a bare change of
    // section, after a label and a blank line, and with the source itself.
    for (const std::string ending :
         {".data\n.long 1\n", ".section .rdata,\"dr\"\n", "x:\n\t\n.data\n", ""}) {
      SCOPED_TRACE(testing::Message() << options.back() << " " << ending);
      const std::string out = listing(".text\n.p2align 5\njmp 1f\n1: ret\n" + ending, options);
      EXPECT_PRED_FORMAT2(IsSubstring,
                          "   5 0002 C3909090 \t1: ret\n   5      90909090 \n   5      90909090 \n",
                          out);
      if (!ending.empty()) {
        EXPECT_PRED_FORMAT2(IsSubstring, "   6" + no_data + ending.substr(0, ending.find('\n')),
                            out);
      }
    }
  }
}

TEST(Listing, NumbersLinesPastEachPowerOfTen) {
  std::string source;
  for (int i = 2; i <= 10001; ++i) source += "# " + std::to_string(i) + "\n";
  const std::string out = listing(source);
  // The views point into temporary strings that the braced list keeps alive until the loop ends.
  for (const std::string_view line :
       {"   9" + no_data + "# 9\n", "  10" + no_data + "# 10\n", " 999" + no_data + "# 999\n",
        "1000" + no_data + "# 1000\n", " 10000" + no_data + "# 10000\n"}) {
    EXPECT_PRED_FORMAT2(IsSubstring, std::string{line}, out);
  }
}

TEST(Listing, MarksAFileThatEndsInMidLine) {
  const Scratch scratch;
  // The file is written directly because a source passed through `listing` shows no dots even when
  // it lacks a last line feed, as other tests here expect.
  scratch.write("cut.s", "nop");
  EXPECT_PRED_FORMAT2(IsSubstring, "\tnop...\n", run_kel(scratch, {"-aln", "cut.s"}).out);
}

// A line ends in a line feed, a carriage return, or one of each in either order, and the end may
// lie past the first vector of the line.
TEST(Listing, EndsLinesAtEitherControlCharacter) {
  // Each pair of control characters must count as one line end, so the numbers go up by one. The
  // 00 after the last byte is padding that fills the section to four bytes.
  EXPECT_EQ(listing(".byte 1 # longer than one vector of bytes\r\n.byte 2 # and so is this "
                    "line\n\r.byte 3\n"),
            first_line +
                "   2 0000 01       \t.byte 1 # longer than one vector of bytes\n"
                "   3 0001 02       \t.byte 2 # and so is this line\n"
                "   4 0002 0300     \t.byte 3\n");
}

// The source is read back in blocks of 64 KiB: here a line end of two characters falls on both
// sides of the first boundary, and a long line spans the second.
TEST(Listing, ReadsLinesAcrossTheBlocksOfTheSource) {
  constexpr size_t block = 65536;
  const std::string first = ".data\n";
  // ".data" and its line feed take 6 bytes and this comment 65529, so the carriage return is byte
  // 65535, the last of the first block, and the line feed opens the second.
  const std::string comment = "#" + std::string(block - first.size() - 2, 'a');
  // At 65537 characters this line is longer than a block, so it crosses a boundary wherever it
  // starts.
  const std::string spanning = "#" + std::string(block, 'b');
  EXPECT_EQ(listing(comment + "\r\n.byte 1, 2, 3\n" + spanning + "\n.byte 4\n"),
            first_line + "   2" + no_data + comment.substr(0, 99) + "\n" +
                "   3 0000 010203   \t.byte 1, 2, 3\n"
                "   4" +
                no_data + spanning.substr(0, 99) + "\n" + "   5 0003 04       \t.byte 4\n");
}

TEST(Listing, TakesAnyWidths) {
  const std::string source = ".ascii \"abcdefghijklmnopqrstuvwxyz\"";
  // The first row has two words of four bytes and the single continuation three, so 20 of the 26
  // letters appear. The text is cut one short of the width: 7 leaves the six characters of
  // ".ascii". The second word also widens the empty data column by nine.
  EXPECT_EQ(listing(source, {"-aln", "--listing-lhs-width=2", "--listing-lhs-width2=3",
                             "--listing-cont-lines=1", "--listing-rhs-width=7"}),
            "   1         " + no_data +
                ".data\n"
                "   2 0000 61626364 65666768 \t.ascii\n"
                "   2      696A6B6C 6D6E6F70 71727374 \n");
  // Negative widths leave no bytes, no continuation and no text, but the number, address and tab
  // remain.
  EXPECT_EQ(listing(source, {"-aln", "--listing-lhs-width=-3", "--listing-cont-lines=-1",
                             "--listing-rhs-width=-9"}),
            "   1     \t\n   2 0000 \t\n");
  EXPECT_EQ(texts(listing(".llen 4")), ".ll|");
  EXPECT_EQ(texts(listing(".llen -4")), "|");
}

TEST(Listing, BreaksPagesUnderTheirTitles) {
  EXPECT_EQ(listing(".psize 6\n.title \"One; 1\"\n.sbttl first\n.eject\n.ttl Two", {"-al"}),
            header(1, "One; 1", "first") + first_line + "   2" + no_data + ".psize 6\n" +  //
                "   3" + no_data + ".title \"One; 1\"\n" + header(2, "One; 1", "first") +  //
                "   4" + no_data + ".sbttl first\n   5" + no_data + ".eject\n" +           //
                header(3, "Two", "first") + "   6" + no_data + ".ttl Two\n");
  EXPECT_PRED_FORMAT2(IsNotSubstring, "KEL", listing(".nopage", {"-als"}));
  EXPECT_EQ(assemble(".psize 2000, 80").messages(),
            "Warning: strange paper height, set to no form");
  EXPECT_EQ(assemble("#NO_APP\n.title \"open\n").messages(), "Error: new line in title");
}

TEST(Listing, LeavesOutWhatItIsToldTo) {
  // The directives nest: two ".nolist" need two ".list", so "b:" stays hidden after the first. The
  // row that turns the listing back on is itself shown.
  EXPECT_EQ(texts(listing(".nolist\na:\n.nolist\n.list\nb:\n.list\nc:\n.nolist; .list")),
            ".list|c:|.nolist; .list|");
  const std::string conditional = ".if 0\na:\n.else\nb:\n.endif\n.if 0\nc:\n.endif";
  // The body of a false condition is dropped, but the conditional directives around it stay.
  EXPECT_EQ(texts(listing(conditional, {"-alnc"})), ".if 0|.else|b:|.endif|.if 0|.endif|");
  EXPECT_EQ(texts(listing(" .def a; .scl 2; .endef\na:", {"-alnd"})), "a:|");
}

TEST(Listing, ShowsMacroExpansionsOnRequest) {
  // The closing ".short 0" fills the section to four bytes, so no padding is added to the rows of
  // the macro.
  const std::string source = ".macro two n\n.byte \\n\n.byte 2\n.endm\ntwo 1\n.short 0";
  EXPECT_PRED_FORMAT2(IsSubstring, "   6 0000 0102     \ttwo 1\n", listing(source));
  const std::string expanded = listing(source, {"-alnm"});
  EXPECT_PRED_FORMAT2(IsSubstring, "   6" + no_data + "two 1\n", expanded);
  EXPECT_PRED_FORMAT2(IsSubstring,
                      "   6 0000 01       \t> .byte 1\n   6 0001 02       \t> .byte 2\n", expanded);
}

TEST(Listing, FollowsIncludesAndTellsFilesApartAsTheDiskDoes) {
  EXPECT_EQ(texts(listing(".include \"i\"\n.include \"I\"\nc:", {"-aln"},
                          {{"i", "a:\n"}, {"I", "b:\n"}})),
            ".include \"i\"|a:|.include \"I\"|b:|c:|");
}

TEST(Listing, InterleavesHighLevelSource) {
  const std::string long_line(150, 'x');
  const std::string out = listing(
      ".text; .file 1 \"code/a.c\"\n.loc 1 3\n.loc 1 1\n.stabs \"b.c\",132,0,0,0\n.stabn 68,0,1,0",
      {"-alhn", "--listing-rhs-width=160"},
      {{"code/a.c", "one\r\n" + long_line + "\nthree\n"}, {"b.c", "other\n"}});
  EXPECT_PRED_FORMAT2(IsSubstring,
                      "   1:code/a.c      **** one\n   2:code/a.c      **** " + long_line +
                          "\n   3:code/a.c      **** three\n   3" + no_data +
                          ".loc 1 3\n   1:code/a.c      **** one\n   4" + no_data + ".loc 1 1\n",
                      out);
  EXPECT_PRED_FORMAT2(IsSubstring, "   1:b.c           **** other\n", out);
  // This file never ends and holds no line feed, so a reader that waited for either would not
  // return.
  EXPECT_PRED_FORMAT2(IsSubstring, "   1:/dev/zero     **** \n",
                      listing(".file 1 \"/dev/zero\"\n.loc 1 9", {"-alhn"}));
}

TEST(Listing, EndsWithTheSymbols) {
  // The ".long" takes four bytes, which puts "here" at 00000004. Values are in hexadecimal, so 18
  // reads 00000012.
  const std::string symbols = listing(".long outside\nhere:\nsize = 18", {"-as"});
  EXPECT_TRUE(symbols.starts_with(header(1) + "DEFINED SYMBOLS\n")) << symbols;
  EXPECT_PRED_FORMAT2(IsSubstring, "              test.s:3      .data:00000004 here\n", symbols);
  EXPECT_PRED_FORMAT2(IsSubstring, "              test.s:4      *ABS*:00000012 size\n", symbols);
  EXPECT_TRUE(symbols.ends_with("\n\nUNDEFINED SYMBOLS\noutside\n")) << symbols;
  EXPECT_TRUE(listing("", {"-asn"}).ends_with("\nNO UNDEFINED SYMBOLS\n"));
}

TEST(Listing, OpensWithGeneralInformation) {
  const Scratch scratch;
  scratch.write("a.s", ".llen 30\n");
  // "-o" takes "-x" as its file name although it looks like an option, so neither appears among
  // the options passed. The time stamp is matched only up to its first digit, as the rest changes
  // from run to run.
  const std::string out = run_kel(scratch, {"-agn", "-o", "-x", "a.s", "-L", "--no-warn"}).out;
  EXPECT_TRUE(out.starts_with(" Zem assembler version ")) << out;
  EXPECT_PRED_FORMAT2(
      IsSubstring,
      "\n options passed\t: -agn -L \n\t--no-warn \n input file    \t: a.s"
      "\n output file   \t: -x\n target        \t: i386-pc-os2-pe\n time stamp    \t: 2",
      out);
}

TEST(Listing, KeepsTheTextOfASourceThatCannotBeReadTwice) {
  const std::string expected = first_line + "   2 0000 3B3B3B90 \t.ascii \";;;\";nop\n";
  const Scratch scratch;
  const std::string source = ".data\n.ascii \";;;\";nop\n";
  EXPECT_EQ(run_kel(scratch, {"-aln"}, "a.out", {.input = source}).out, expected);

  scratch.write("source", source);
  scratch.run_tool({"mkfifo", "pipe"});
  // The writer runs in the background because opening a pipe waits until its other end is opened
  // too.
  EXPECT_EQ(
      scratch.run_tool({"sh", "-c", "cat source > pipe & timeout 60 \"$0\" -aln pipe", kel_path()}),
      expected);
}

// The text that was assembled is listed, whatever becomes of the file before the listing is made:
// the run waits on an included pipe while its source is replaced or removed. Nor does the listing
// need a descriptor of its own.
TEST(Listing, ShowsTheTextThatWasAssembled) {
  const Scratch scratch;
  const std::string source = ".data\n.byte 1\n.include \"pipe\"\n.byte 2\n";
  scratch.write("other.s", ".data\n.byte 7\n.byte 8\n.byte 9\n");
  scratch.run_tool({"mkfifo", "pipe"});
  const auto listed = [&](const std::string& meanwhile) {
    scratch.write("test.s", source);
    return scratch.run_tool({"sh", "-c",
                             "\"$0\" -aln test.s -o /dev/null & exec 3> pipe; " + meanwhile +
                                 "; echo .byte 3 >&3; exec 3>&-; wait $!",
                             kel_path()},
                            {.processor_seconds = 60});
  };
  const std::string expected = first_line + "   2 0000 01       \t.byte 1\n" + "   3" + no_data +
                               ".include \"pipe\"\n   1 0001 03       \t.byte 3\n" +
                               "   4 0002 0200     \t.byte 2\n";
  EXPECT_EQ(listed(":"), expected);
  EXPECT_EQ(listed("mv other.s test.s"), expected);
  EXPECT_EQ(listed("rm test.s"), expected);

#ifndef KEL_SANITIZED  // the sanitizers need descriptors of their own
  scratch.write("test.s", ".data\n");
  // The limit allows descriptors 0 to 4. With the inherited ones closed, only 3 and 4 are left for
  // the source, the object and the listing.
  const RunResult crowded = scratch.run({"sh", "-c",
                                         "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n 5; "
                                         "exec \"$0\" -aln=test.lst test.s -o test.o",
                                         kel_path()});
  EXPECT_EQ(crowded.status, 0) << crowded.err;
  EXPECT_EQ(scratch.read("test.lst"), first_line);
#endif
}

TEST(Listing, GoesToAFileAndReportsFailureToWrite) {
  const Scratch scratch;
  EXPECT_EQ(assemble(scratch, ".data", {"-aln=out"}).out, "");
  EXPECT_EQ(scratch.read("out"), first_line);

  const Assembly unopened = assemble(".data", {"-aln=no/out"});
  // A listing file that can't be opened only earns a warning, and the listing goes to standard
  // output instead.
  EXPECT_EQ(unopened.messages(), "Warning: can't open no/out: No such file or directory");
  EXPECT_EQ(unopened.out, first_line);
  // A listing that is cut short is an error.
  const Assembly unwritten = assemble(".data", {"-aln=/dev/full"});
  // This device can be opened but refuses what is written, so the failure comes to light only on
  // closing.
  EXPECT_EQ(unwritten.messages(), "Error: can't close /dev/full: No space left on device");
  EXPECT_EQ(unwritten.status, 1);
  // The source is the test.s that the first `assemble` left in the same directory.
  EXPECT_PRED_FORMAT2(IsSubstring, "can't close {standard output}: No space left on device",
                      scratch.run({"sh", "-c", "\"$0\" -al test.s > /dev/full", kel_path()}).err);
}

TEST(Listing, ChangesNoByteOfTheObject) {
  const std::string compiled = compile_to_assembly(stb_source("stb_sprintf"), {"-O2", "-g"});
  // The condition needs the distance from "first" to "second", one byte for the nop, while the
  // source is still being read. Were it not known then with a listing on, the ret would be lost or
  // an error given.
  const std::string by_hand = R"(.file 1 "a.c"
    .cfi_startproc
    .cfi_offset 3, -8
    .loc 1 1 view a
    nop
    .loc 1 2 view -0
    .loc 1 3 view b
    .cfi_endproc
    .uleb128 a, b
    .weak first
    first:
    first:
    nop
    second:
    size = second - first
    .if size == 1
    ret
    .endif)";
  const std::pair<std::string, std::string> runs[] = {
      {compiled, "-L"}, {compiled, "-mbranches-within-32B-boundaries"}, {by_hand, "--gstabs"}};
  for (const auto& [source, option] : runs) {
    const Scratch scratch;
    const Assembly plain = assemble(scratch, source, {option});
    EXPECT_EQ(plain.status, 0);
    // Both runs share a directory and differ only in the listing option. The objects are compared
    // as a truth value, so a failure does not print their bytes.
    EXPECT_TRUE(assemble(scratch, source, {option, "-ahlms=listing"}).file == plain.file) << option;
  }
}

// At this size anything quadratic takes minutes.
TEST(Listing, CostIsLinearInTheSource) {
  constexpr int lines = 100000;
  std::string high_level;
  std::string source = ".file 1 \"a.c\"\nstart:\n";
  for (int i = 0; i < lines; ++i) {
    high_level += "statement;\n";
    // The line jumps between 100000 and 1, so showing all the lines between anew at each jump
    // forward would make 50000 times 100000 rows. Each ".long" also measures back to the start, 5
    // * i + 1 bytes, which must not cost a walk over everything before it.
    source += ".loc 1 " + std::to_string(i % 2 == 0 ? lines : 1) + "\nnop; .long . - start\n";
  }
  const Scratch scratch;
  scratch.write("a.c", high_level);
  scratch.write("a.s", source);
  EXPECT_EQ(run_kel(scratch, {"-a=listing", "a.s"}, "a.out", {.processor_seconds = 20}).status, 0);
}

}  // namespace
}  // namespace tests
