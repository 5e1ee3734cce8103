/*
 * Runs the assembler on small sources to pin down how it reads input: line ends, buffer
 * boundaries, scrubbing, line markers, included text and bytes, and limits on nesting and size.
 * Many tests hand a source to assemble, assemble_cleanly or expect_source_cases and compare the
 * bytes and messages that come back. Those that need several files, standard input or special
 * files first build them in a Scratch directory and start the program there. The first two tests
 * share one sample, whose bytes must stay the same however its line ends or its position in the
 * input change.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "tests/support/assemble.h"

namespace tests {
namespace {

constexpr size_t block_size = 32768;

// Something of everything that the scrubber or the reader carries from one line to the next.
const std::string sample = R"(.macro m a
 .byte \a, 'd' /* one
 two */ .byte 'x
.endm
# 7 "x.c"
l : m 1 ; .ascii "a \
 b" # c
.rept 2
 jmp l
.endr
)";
// The macro gives 01 64 78 and the string six bytes, in which the continued line has become a
// backslash and an n. The jumps then start at 9 and 11 and end at 11 and 13, so going back to l at
// 0 takes -11 (f5) and -13 (f3).
const std::string sample_bytes = "01 64 78 61 20 5c 6e 20 62 eb f5 eb f3";

// Puts a carriage return before each newline, so the text grows by one character per line.
std::string with_cr_lf(std::string_view text) {
  std::string result;
  for (const char c : text) result += c == '\n' ? std::string{"\r\n"} : std::string{c};
  return result;
}

TEST(SourceFiles, LineEndsAndStandardInputMakeNoDifference) {
  const Scratch scratch;
  const Assembly plain = assemble_cleanly(sample);
  EXPECT_EQ(plain.hex(), sample_bytes);
  EXPECT_TRUE(assemble_cleanly(with_cr_lf(sample)).file == plain.file);
  EXPECT_TRUE(run_kel(scratch, {}, "a.out", {.input = sample}).file == plain.file);
  // The first line turns scrubbing off, so here the carriage returns must be accepted without the
  // scrubber's help.
  EXPECT_EQ(assemble_cleanly(with_cr_lf("#NO_APP\n.byte 1\nnop\n")).hex(), "01 90");
}

// Moves each source across the boundary one character at a time, so that it falls once at each
// place, between a carriage return and its newline too.
TEST(SourceFiles, NorDoesThePlaceOfABufferBoundary) {
  const Scratch scratch;
  const std::string region = "#NO_APP\n#APP\n .byte  1 , 2 # c\n#NO_APP\n.byte 3\n";
  const std::pair<std::string, std::string> sources[] = {{with_cr_lf(sample), sample_bytes},
                                                         {".ascii \"a\nb\nc\"\n", "61 0a 62 0a 63"},
                                                         {region, "01 02 03"}};
  for (const auto& [text, bytes] : sources) {
    // The region must keep #NO_APP as its very first line, since that is where scrubbing is
    // decided, so its padding goes in behind that line, at offset 8. The other sources are padded
    // from the start.
    const size_t first_line = text == region ? text.find('\n') + 1 : 0;
    for (size_t shift = 0; shift <= text.size(); ++shift) {
      // With its newline the padding is block_size - shift - first_line characters long, so the
      // boundary falls just before character first_line + shift of the text. With first_line 0 and
      // shift 3, the first three characters end one block and the fourth begins the next.
      const std::string padding = std::string(block_size - shift - first_line - 1, '#') + '\n';
      const Assembly result =
          assemble(scratch, std::string{text}.insert(first_line, padding), {"-W"});
      ASSERT_EQ(result.hex(), bytes) << shift << result.err;
    }
  }
}

TEST(SourceFiles, ALineMayBeLongerThanAnyBuffer) {
  std::string line = ".byte 0";
  std::string expected(1, '\0');
  // The number of bytes so far is also the next value, so text and expected bytes grow in step:
  // size 1 appends ",1" and the byte 1, and size 256 appends ",0" and the byte 0.
  while (line.size() < 100'000) {
    line += "," + std::to_string(expected.size() % 256);
    expected += static_cast<char>(expected.size());
  }
  const Scratch scratch;
  // The long line also ends the file without a newline, which is why a warning is expected along
  // with the bytes.
  scratch.write("long.s", "nop\n" + line);
  for (const char* option : {"-w", "-f"}) {
    const Assembly result = run_kel(scratch, {option, "long.s"});
    EXPECT_EQ(result.messages(), "Warning: end of file not at end of a line; newline inserted");
    EXPECT_TRUE(result.bytes() == "\x90" + expected);
  }
  // The same line once more as the body of a macro, where it is stored and expanded before it is
  // read as a statement.
  EXPECT_TRUE(assemble_cleanly(".macro m\n" + line + "\n.endm\nm").bytes() == expected);
}

// Unscrubbed text keeps its comment, which is then an error, so the exit status tells which way
// was taken. The marker has to fill the line: #NO_APPLE leaves scrubbing on, and with -f, #APPLE
// leaves it off while #APP turns it on.
TEST(SourceFiles, TheFirstLineDecidesOnScrubbing) {
  const std::string comment = "nop /* c */";
  EXPECT_EQ(assemble("#NO_APP\n" + comment).status, 1);
  EXPECT_EQ(assemble("#NO_APPLE\n" + comment).status, 0);
  EXPECT_EQ(assemble("#APP\n" + comment, {"-f"}).status, 0);
  EXPECT_EQ(assemble("#APPLE\n" + comment, {"-f"}).status, 1);
  expect_source_cases({
      {"#NO_APP\n# c\n/ c\n#APP\n" + comment + "\n#NO_APP\nret", "90 c3"},
      {"#NO_APP\n#APP\n" + comment, "90"},
      {"#NO_APP\n.ifc \"a,b\n.endif\n.purgem\nnop\\", "",
       "Warning: stray `\\'\nError: invalid character '\\' in mnemonic"},
  });
}

// What one file leaves open must not reach the next: the comment in comment.s ends with that file,
// and .end in end.s stops include.s as well, so neither its second repetition nor its ret gives
// any bytes. The following files are still read, hence 01 02 03 04.
TEST(SourceFiles, EachFileOfTheCommandLineStartsAfresh) {
  const Scratch scratch;
  scratch.write("comment.s", ".byte 1\n/* open\n");
  scratch.write("include.s", ".rept 2\n.include \"end.s\"\n.endr\nret\n");
  scratch.write("end.s", ".byte 2\n.end\n" + std::string(2 * block_size, '\n') + "ret\n");
  scratch.write("empty.s", "");
  scratch.write("last.s", ".exitm\n.byte 4\n");
  const Assembly result = run_kel(scratch, {"comment.s", "include.s", "empty.s", "-", "last.s"},
                                  "a.out", {.input = ".byte 3\n.warning\n"});
  EXPECT_EQ(result.hex(), "01 02 03 04");
  EXPECT_EQ(result.err,
            "comment.s: Assembler messages:\n"
            "comment.s: Warning: end of file in comment\n"
            "{standard input}:2: Warning: .warning directive invoked in source file\n"
            "last.s:1: Warning: ignoring macro exit outside a macro definition.\n");
}

TEST(SourceFiles, LineMarkersMoveThePositionOfMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"\n\n", "test.s:3"},
      {"#12 \"f.c\"\n", "f.c:12"},
      {"# 12 \"f.c\" 1 3 4\n\n", "f.c:13"},
      {"# 12 \"f.c\" junk\n# 12\n", "test.s:3"},
      {"# 12 \"f.c\"\n# 0 \"\" 2\n", "test.s:3"},
      {".file \"f.c\"\n", "test.s:2"},
      {".appfile \"f.c\"\n.appline 20\n", "f.c:20"},
      {".macro m\n# 12 \"f.c\"\n.endm\n", "f.c:13"},
      {"# 12 \"f.c\"\n.include \"lines.s\"\n", "f.c:13"},
      {"# 12 \"f.c\"\n.include \"error.s\"\n.end\n", "error.s:2"},
      {".rept 2\n\n.endr\n/*\n*/ .ascii \"\\\n\"\n", "test.s:7"},
  };
  for (const auto& [source, place] : cases) {
    const std::string err =
        assemble(source + ".err", {}, {{"lines.s", "\n# 5 \"g.c\"\n"}, {"error.s", "\n.err\n"}})
            .err;
    // The first line of the output is the heading, so the search for a newline skips it. The rest
    // must match in full, which rules out further messages.
    EXPECT_EQ(err.substr(err.find('\n') + 1), place + ": Error: .err encountered\n") << source;
  }
  expect_source_cases({
      {".linefile 10 \"a.c\" 1 2 5", "",
       "Warning: incompatible flag 2 in line directive\n"
       "Warning: unsupported flag 5 in line directive"},
      {".linefile 0-1 \"a.c\"", "",
       "Warning: line numbers must be positive; line number -1 rejected"},
  });
}

// The working directory comes before the -I directories, and those are searched in the order
// given: both.s gives 01 and not 02, and ab.s is found in a (03) before b (04).
TEST(SourceFiles, IncludesSource) {
  const std::map<std::string, std::string> files = {
      {"both.s", ".byte 1\n"},
      {"a/both.s", ".byte 2\n"},
      {"a/ab.s", ".byte 3\n"},
      {"b/ab.s", ".byte 4\n"},
      {"b/b.s", ".byte 5\n"},
      {"exit.s", ".if 1\n.byte 6\n.exitm\n" + std::string(2 * block_size, '\n') + "ret\n.endif\n"},
      {"open.s", ".macro m\n.byte 7\n"},
      {"c/outer.s", ".include \"inner.s\"\n"},
      {"c/inner.s", ".byte 9\n"},
  };
  expect_source_cases(
      {
          {R"(.include "both.s"; .include "ab.s"; .include "b.s"; nop)", "01 03 05 90"},
          {".macro m; .include \"exit.s\"; nop; .endm; m", "06 90"},
          {".include \"open.s\"\n.byte 8\n.endm\nm", "07 08"},
          {".include \"none.s\"; nop", "90",
           "Error: can't open none.s for reading: No such file or directory"},
          {".include \"a\"; nop", "90", "Error: can't read from ./a: Is a directory"},
          // Not in the directory of the file that includes it.
          {".include \"c/outer.s\"; nop", "90",
           "Error: can't open inner.s for reading: No such file or directory"},
      },
      {"-I", "a", "-Ib"}, files);
}

// A count left out means the rest of the file, which explains the numbers in the messages: with 4
// bytes and a skip of -1 the count becomes 4 - (-1) = 5. The f in directory d is there to show
// that the working directory wins, while g is found only through -Id.
TEST(SourceFiles, IncludesBytes) {
  const std::string invalid = ") invalid for file size (4)";
  expect_source_cases(
      {
          {R"(.incbin "f"; .incbin "f", 3; .incbin "f", 1, 2; .incbin "f", 4)",
           "00 0d 0a ff ff 0d 0a"},
          {R"(.incbin "g")", "67"},
          {R"(.incbin "f", 2, 0)", "0a ff", "Warning: .incbin count zero, ignoring `f'"},
          {R"(.incbin "f", 2, 3)", "", "Error: skip (2) or count (3" + invalid},
          {R"(.incbin "f", -1)", "", "Error: skip (-1) or count (5" + invalid},
          {R"(.incbin "f", 0x7fffffff, 2)", "", "Error: skip (2147483647) or count (2" + invalid},
          {R"(.bss; .incbin "f")", "", "Error: attempt to store non-zero value in section `.bss'"},
          {R"(.struct 0; .incbin "f")", "", "Error: attempt to store value in absolute section"},
          {R"(.incbin "none")", "", "Error: file not found: none"},
          {R"(.incbin "d")", "", "Error: .incbin file `d' is a directory"},
      },
      {"-Id"}, {{"f", from_hex("00 0d 0a ff")}, {"d/f", "f"}, {"d/g", "g"}});

  // The kernel's attribute files claim a whole page, and hold less.
  const Assembly short_read = assemble(".incbin \"/sys/devices/system/cpu/online\"", {"-Z"});
  EXPECT_TRUE(short_read.messages().starts_with("Error: truncated file")) << short_read.err;
  // The part of the claimed size that could not be read is left as zeros.
  EXPECT_TRUE(short_read.bytes().ends_with(std::string(1000, '\0')));
}

// Sizes on the host have 64 bits. A file with no size to trust is refused, and does not hold up
// the run; one that claims no bytes is read to its end.
TEST(SourceFiles, IncludesBytesOfFilesOfAnySize) {
  const Scratch scratch;
  // The files are sparse, so they take hardly any disk space. Their sizes go wrong in 32 bits in
  // different ways: 8 GiB would become 0, 3 GiB negative if signed, and 4 GiB + 16 a
  // harmless-looking 16. The messages must show the full values.
  for (const auto& [name, size] : {std::pair{"8g", 8LL << 30}, std::pair{"3g", 3LL << 30},
                                   std::pair{"4g16", (4LL << 30) + 16}}) {
    scratch.write(name, "");
    ASSERT_EQ(truncate(scratch.path(name).c_str(), size), 0);
  }
  // Nobody writes to this pipe, so an ordinary open for reading would wait for ever.
  ASSERT_EQ(mkfifo(scratch.path("fifo").c_str(), 0600), 0);
  const struct {
    std::string source, messages;
  } cases[] = {
      {R"(.incbin "8g")",
       "Error: skip (0) or count (8589934592) invalid for file size (8589934592)"},
      {R"(.incbin "3g")",
       "Error: skip (0) or count (3221225472) invalid for file size (3221225472)"},
      {R"(.incbin "4g16")",
       "Error: skip (0) or count (4294967312) invalid for file size (4294967312)"},
      {R"(.incbin "8g", 16, 3)", ""},
      {R"(.incbin "/dev/zero")", "Error: .incbin file `/dev/zero' is not a regular file"},
      {R"(.incbin "fifo")", "Error: .incbin file `fifo' is not a regular file"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.source);
    scratch.write("test.s", test.source + "\n");
    // A run that waits does not use the processor, so it is limited in time as well.
    const RunResult result = scratch.run({"timeout", "60", kel_path(), "test.s", "-o", "test.o"});
    if (test.messages.empty()) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(read_object(scratch.read("test.o")).hex(), "00 00 00");
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "test.s: Assembler messages:\ntest.s:1: " + test.messages + "\n");
    }
  }

  // The kernel gives this file a size of 0 although it has contents. It starts with an address of
  // at least eight hexadecimal digits, so the first eight bytes can be checked without knowing the
  // address.
  const Assembly maps = assemble_cleanly(R"(.incbin "/proc/self/maps", 0, 8)");
  EXPECT_EQ(maps.bytes().size(), 8);
  EXPECT_EQ(maps.bytes().find_first_not_of("0123456789abcdef"), std::string::npos) << maps.hex();
}

TEST(SourceFiles, AFileThatCannotBeReadIsNotCalledMissing) {
  const Scratch scratch;
  // The other user has to be able to enter the directory and read test.s. The object goes to
  // /dev/null, so that user needs no right to create files here.
  ASSERT_EQ(chmod(scratch.directory().c_str(), 0755), 0);
  scratch.write("test.s", ".incbin \"secret\"\n");
  scratch.write("secret", "x");
  ASSERT_EQ(chmod(scratch.path("secret").c_str(), 0), 0);
  // Permission bits do not hold back root, so the run needs an ordinary user for the open to fail.
  const auto command = as_ordinary_user({kel_path(), "test.s", "-o", "/dev/null"});
  if (!command) GTEST_SKIP() << "nobody may run the assembler where it was built";
  const RunResult result = scratch.run(*command);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "test.s: Assembler messages:\ntest.s:1: Error: can't open secret for reading: "
            "Permission denied\n");
}

// How deep an expression may nest follows the stack that the process is given, and a small one is
// no trouble to an ordinary source.
TEST(SourceFiles, NestingEndsInAMessageOnASmallStack) {
  const Scratch scratch;
  const std::string parentheses = std::string(4000, '(') + "1" + std::string(4000, ')');
  scratch.write("ordinary.s", ".data\nx: .long 1 + (2 * 3)\nnop\n");
  scratch.write("parentheses.s", ".long " + parentheses + "\n");
  scratch.write("minus.s", ".long " + std::string(4000, '-') + "1\n");
  scratch.write("intel.s", ".intel_syntax noprefix\nmov eax, " + parentheses + "\n");
  for (const char* kibibytes : {"256", "64"}) {
    for (const auto& [name, message] :
         {std::pair{"ordinary.s", ""}, std::pair{"parentheses.s", "1: Error: bad expression\n"},
          std::pair{"minus.s", "1: Error: bad expression\n"},
          std::pair{"intel.s", "2: Error: bad expression\n"}}) {
      SCOPED_TRACE(testing::Message() << name << " with " << kibibytes << " KiB");
      // The limit is set in a shell, which exec then replaces with the assembler, so the limit
      // carries over. The argument after the command text becomes $0, the program, and the next
      // one $1, the source.
      const RunResult result = scratch.run(
          {"sh", "-c", std::string{"ulimit -s "} + kibibytes + "; exec \"$0\" \"$1\" -o x.o",
           kel_path(), name});
      const std::string expected =
          *message == '\0' ? ""
                           : std::string{name} + ": Assembler messages:\n" + name + ":" + message;
      EXPECT_EQ(result.err, expected);
      EXPECT_EQ(result.status, *message == '\0' ? 0 : 1);
    }
  }
}

TEST(SourceFiles, EndlessNestingAndHugeCountsEndInAMessage) {
  const std::string too_deep = "Fatal error: macros nested too deeply";
  const std::string include_loop =
      "Fatal error: .include nested more than 1000 deep: does a file include itself?";
  const std::string overflow = "Fatal error: string buffer overflow";
  // Each expansion of m calls the next with n - 1 until n is 0, so a call with 100 nests 101
  // expansions and is the deepest that passes. One more ends the run.
  const std::string nest = ".macro m n; .if \\n; m \\n-1; .else; nop; .endif; .endm; m ";
  // A .rept around the .include counts as macro nesting, so that loop meets the macro limit before
  // the limit of 1000 includes. The second .rept asks for 2^30 copies of three characters, about 3
  // GiB of text.
  expect_source_cases({
      {nest + "100", "90"},
      {nest + "101", "", too_deep},
      {".include \"test.s\"", "", include_loop},
      {".rept 1; .include \"test.s\"; .endr", "", too_deep},
      {".fill 0x7fffffff, 8, 1", "", "Error: section .text is too large for 32-bit addresses"},
      {".long " + std::string(100'000, '-') + "1", "", "Error: bad expression"},
      {".rept 0x7fffffff\n.endr", "", overflow},
      {".rept 0x40000000\nab\n.endr", "", overflow},
  });

  // Conditionals are not held to the limits above: a depth of 100,000 must pass without a message.
  std::string deep;
  for (int level = 0; level < 100'000; ++level) deep += ".if 1\n";
  deep += "nop\n";
  for (int level = 0; level < 100'000; ++level) deep += ".endif\n";
  EXPECT_EQ(assemble_cleanly(deep).hex(), "90");
}

}  // namespace
}  // namespace tests
