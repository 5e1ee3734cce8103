/*
 * Runs short sources through a Scrubber and compares the text it leaves and the warnings it
 * raises. Each call of scrub builds a fresh scrubber, feeds it the pieces in order and then calls
 * finish, so that only the global warning count passes from one call to the next; the helpers read
 * it as a difference. expect_scrubbed checks written-out results, while expect_same_by_the_rules
 * takes the by_the_rules way as the reference for the fast ones. Both feed a text whole and then
 * line by line, since a comment or string may straddle two pieces.
 */
#include "assembler/input/scrubber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "assembler/input/byte_scan.h"
#include "assembler/messages/messages.h"

namespace {

// Feeds the scrubber the whole text at once, or one line at a time.
std::string scrub(std::string_view text, bool line_by_line,
                  kel::simple_lines way = kel::simple_lines::copied) {
  kel::Scrubber scrubber{way};
  kel::string_buffer out;
  while (!text.empty()) {
    const size_t line_end = line_by_line ? text.find('\n') : text.npos;
    // A piece keeps its newline: "a\nb" is fed as "a\n" and "b". When no newline is found the
    // length stays npos, and substr takes the rest.
    kel::string_buffer piece{text.substr(0, line_end == text.npos ? line_end : line_end + 1)};
    text.remove_prefix(piece.size());
    scrubber.scrub(piece, piece.size(), out);
  }
  scrubber.finish(out);
  return std::string{out.view()};
}

struct Case {
  std::string_view source;
  std::string_view scrubbed;
  // Counted for one feeding of the source, so a case with 1 expects one warning for the whole text
  // and one more line by line.
  uint32_t warnings = 0;
};

void expect_scrubbed(std::initializer_list<Case> cases) {
  for (const Case& test : cases) {
    for (const bool line_by_line : {false, true}) {
      const uint32_t before = kel::kel_warning_count();
      EXPECT_EQ(scrub(test.source, line_by_line), test.scrubbed) << test.source;
      EXPECT_EQ(kel::kel_warning_count() - before, test.warnings) << test.source;
    }
  }
}

TEST(Scrubber, KeepsOnlyTheBlanksThatMatter) {
  expect_scrubbed({
      {"foo: nop\n", "foo:nop\n"},
      {"foo : bar :  nop\n", "foo:bar:nop\n"},
      {"\tmovl  %eax , %ebx # note\n", " movl %eax,%ebx\n"},
      {"m a  b + c \\d\n", "m a b+c \\d\n"},
      {"m a / b ; nop\t;\n", "m a/b; nop;\n"},
      {"mov %fs : 4 (%eax)\n", "mov %fs:4 (%eax)\n"},
      {"m a \"x  # ;\\\" y\" b\n", "m a \"x  # ;\\\" y\"b\n"},
      {"m\ra\r\rb\n", "m a b\n"},
  });
}

TEST(Scrubber, DropsComments) {
  expect_scrubbed({
      {"/ one\n  # two\nx: / three\n", "\n \nx:\n"},
      {"m \\#a # b\n", "m \\#a\n"},
      {"/* a\nb */ x\n", "\nx\n"},
      {"nop /* a **\n\n***/ ret\n", "nop\n\nret\n"},
      {".byte /* c */ 1\n", ".byte 1\n"},
      {"m a /*/ c */ /**/b, c/**/ d\n", "m a b,c d\n"},
      {"m a/**/b\n", "m ab\n"},
  });
}

TEST(Scrubber, RewritesConstantsMarkersAndContinuedStrings) {
  expect_scrubbed({
      {".byte 'a, 'a', '\\n, 'd, '\\', '#, '\", '\xff\n", ".byte 97,97,10,100,39,35,34,255\n"},
      {"m a '\\t\n", "m a 9\n"},
      {".byte '\n',2\nnop\n", ".byte 10,2\n\nnop\n"},
      {"# 12 \"f.c\" 1 3\n", "\t.linefile 12\"f.c\"1 3\n"},
      {"#12 monkeys\n", "\t.linefile 12\n"},
      {" # 12 \"f.c\"\n", " \n"},
      {".ascii \"a\\\nb\"\nnop\n", ".ascii \"a\\\\nb\"\n\nnop\n"},
      {".ascii \"a\n  b\"\n", ".ascii \"a\n  b\"\n"},
      {".asciz \"more than a vector's worth, \\\"  # ;\\\\ and more\"  x\n",
       ".asciz \"more than a vector's worth, \\\"  # ;\\\\ and more\"x\n"},
  });
}

// An open string costs one warning and gets its quote and newline; a backslash with nothing behind
// it costs a second one. A line marker cut short gets neither a warning nor a newline.
TEST(Scrubber, ClosesWhatTheEndOfTheInputLeavesOpen) {
  expect_scrubbed({
      {"nop", "nop\n", 1},
      {"nop # c", "nop \n", 1},
      {"/* c\n", "\n", 1},
      {"m \"a", "m \"a\"\n", 1},
      {"m \"a\\", "m \"a\\\"\"\n", 2},
      {"m '", "m 0\n", 2},
      {"m '\\", "m 92\n", 2},
      {"m 'd", "m 100\n", 1},
      {"# 12", "\t.linefile 12"},
  });
}

TEST(Scrubber, GivesTheSameLinesHoweverTheInputIsCut) {
  constexpr std::string_view alphabet = "ad1,  \t\n\n\"'\\/*#:;";
  std::mt19937 random{1};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    while (text.size() < 48) text += alphabet[random() % alphabet.size()];
    text += "\n*/#\"#\n\n\n";  // closes whatever is open
    const std::string whole = scrub(text, false);
    ASSERT_EQ(scrub(text, true), whole) << text;
    // Holds because the tail leaves nothing open and ends in a newline; a text such as "nop" would
    // gain one that its source lacks.
    ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'),
              std::count(text.begin(), text.end(), '\n'))
        << text;
  }
}

// The fast copy of simple lines, by either scan, must leave the text, the warnings and the state
// that the general rules would have. The narrow scan runs everywhere; the fast copy is the wide
// scan only where the processor has the vectors for it.
class SimpleLines : public testing::TestWithParam<kel::simple_lines> {
 protected:
  void SetUp() override {
#if defined(KEL_USES_X86_KERNELS)
    const bool has_wide_scan = kel::byte_scan::avx2::available();
#else
    const bool has_wide_scan = false;
#endif
    // Without the vectors, copied would not mean the wide scan, and the test would pass under the
    // wrong name. A skip in SetUp keeps the test body from running.
    if (GetParam() == kel::simple_lines::copied && !has_wide_scan) {
      GTEST_SKIP() << "the wide scan needs AVX2 and BMI, which this processor or this build lacks";
    }
  }

  void expect_same_by_the_rules(std::string_view text) {
    for (const bool line_by_line : {false, true}) {
      const uint32_t before = kel::kel_warning_count();
      const std::string by_the_rules = scrub(text, line_by_line, kel::simple_lines::by_the_rules);
      const uint32_t warnings = kel::kel_warning_count() - before;
      // Read anew, because the reference run has already raised the same global count.
      const uint32_t copy_before = kel::kel_warning_count();
      ASSERT_EQ(scrub(text, line_by_line, GetParam()), by_the_rules) << text;
      ASSERT_EQ(kel::kel_warning_count() - copy_before, warnings) << text;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Scrubber, SimpleLines,
                         testing::Values(kel::simple_lines::copied_by_narrow_scan,
                                         kel::simple_lines::copied),
                         [](const testing::TestParamInfo<kel::simple_lines>& way) {
                           return way.param == kel::simple_lines::copied ? "WideScan"
                                                                         : "NarrowScan";
                         });

TEST_P(SimpleLines, AreCopiedAsTheRulesWould) {
  // No two neighbours alike, so that a byte copied to the wrong place shows.
  std::string long_word;
  for (int i = 0; i < 150; ++i) long_word += static_cast<char>('a' + i % 26);
  const std::string long_line = "\tmovl\t" + long_word + ", " + long_word + " +a\n";
  // The blank after the comma goes near the start, so the 150 letters behind it all land one byte
  // before their place in the source.
  const std::string dropped_early = "\tm a, " + long_word + "\n";
  for (const std::string_view text : {
           "\tmovl\t%eax, 4(%esp)\n\tret\n",
           "foo:\n\tnop\nfoo:bar\nfoo: nop\nfoo :\n",
           " a\n  a\n\ta\t\tb\n a b  c\n a b \n a b\t\n a\t\n",
           "\tmov\teax, dword ptr [esp + 4]\n\tlea\tecx, [eax + 2*ebx - 1]\n",
           "m a \\b\nm a, \\b\nm a\\ \\b\n\\a b\n",
           "m a\"b\"\nm a 'b\nm a/b\nm a #b\nm a;b\n#b\n/b\n a:\n a:b\n",
           "a\r\nb\rc\n d\r\n",
           "m a!b\n!a\n\ta !b\n\tm!\ta\n",
           "m x\0y\n\x80\xff z\n m \x1f\x0b\x0c q\n",
           "a\n\nb\n",
           "a:",
           "a b",
           " a",
           "a",
       }) {
    expect_same_by_the_rules(text);
  }
  expect_same_by_the_rules(long_line);
  // The middle line is "movl", a tab and the first 65 letters, with a blank at its end that must
  // go, between two full lines.
  expect_same_by_the_rules(long_line + long_line.substr(1, 70) + " \n" + long_line);
  expect_same_by_the_rules(dropped_early + dropped_early);
}

TEST_P(SimpleLines, InRandomTextAreCopiedAsTheRulesWould) {
  using namespace std::string_view_literals;  // the alphabet holds a NUL
  // The many letters make runs of plain text likely. The sv suffix takes the length from the
  // literal, so the byte behind the NUL belongs to the alphabet too.
  constexpr std::string_view alphabet =
      "aaaaaaaaaaaaaaaad1,  \t\t\n\n\n:;\"'\\/*#%$.()+!\r\0\x80"sv;
  std::mt19937 random{2};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t length = random() % 200;
    while (text.size() < length) text += alphabet[random() % alphabet.size()];
    // The odd rounds keep their random end, so a text may also stop within a string or comment,
    // and the warnings of finish are compared as well.
    if (round % 2 == 0) text += "\n*/#\"#\n\n\n";  // closes whatever is open
    expect_same_by_the_rules(text);
  }
}

// Each round puts in 8 bytes and gets out 19, so the output passes the size of the whole input
// many times over the 5000 rounds.
TEST(Scrubber, MakesRoomForTextThatGrows) {
  std::string source;
  std::string expected;
  for (int line = 0; line < 5000; ++line) {
    source += "#1\nm 'd\n";
    expected += "\t.linefile 1\nm 100\n";
  }
  EXPECT_EQ(scrub(source, false), expected);
}

// The capacities are nine less than a power of two: 55 + 9 is 64, and the 56th byte brings 119, as
// 119 + 9 is 128.
TEST(StringBuffer, GrowsByPowersOfTwoAndRefusesTwoGibibytes) {
  kel::string_buffer buffer{std::string(55, 'a')};
  EXPECT_EQ(buffer.capacity(), 55u);
  EXPECT_EQ(buffer.terminate(), std::string(55, 'a'));
  buffer.append('b');
  EXPECT_EQ(buffer.capacity(), 119u);
  // The last count tests wrapping: with the 56 bytes held it comes to UINT64_MAX - 4, which still
  // fits, but adding 9 more would wrap to 4 and look small.
  for (const uint64_t count : {uint64_t{INT32_MAX}, uint64_t{UINT32_MAX}, UINT64_MAX - 60}) {
    EXPECT_EXIT(buffer.grow(count), testing::ExitedWithCode(1), "string buffer overflow");
  }
}

}  // namespace
