// Operators, folding, and expressions that are deep, long or wrong.

#include "tests/end-to-end/data-and-symbols/cases.h"

namespace tests {
namespace {

// The parser, a conditional and the final resolution each have their own way to a value.
TEST(Expressions, EveryOperatorGivesOneValueWheneverItsOperandsAreKnown) {
  // Arithmetic is on 32 bits: a/b truncates toward zero, so -7/3 is -2 with remainder -1, while
  // a>>b shifts zeros in and turns 0xfffffff9 into 0x1fffffff. A true comparison gives -1, but a
  // true && or || gives 1. a!b is a|~b: -7|-4 is -3. The later rows fix precedence: << and & bind
  // tighter than +, so 2<<1+b is 4+3 and 4+b&1 is 4+1.
  const std::pair<std::string, int32_t> cases[] = {
      {"a*b", -21},
      {"a/b", -2},
      {"a%b", -1},
      {"a<<b", -56},
      {"a>>b", 0x1fffffff},
      {"a|b", -5},
      {"a!b", -3},
      {"a^b", -6},
      {"a!!b", -6},
      {"a&b", 1},
      {"a+b", -4},
      {"a-b", -10},
      {"a==b", 0},
      {"a!=b", -1},
      {"a<>a", 0},
      {"a<b", -1},
      {"a<=a", -1},
      {"a>=b", 0},
      {"b>a", -1},
      {"a&&b", 1},
      {"0||a", 1},
      {"-a", 7},
      {"~a", 6},
      {"!a", 0},
      {"+a", -7},
      {"1+2*b", 7},
      {"(1+2)*b", 9},
      {"[1+2]*b", 9},
      {"1-2-b", -4},
      {"2<<1+b", 7},
      {"4+b&1", 5},
      {"b|4*2", 11},
      {"b==1+2", -1},
      {"1||b&&0", 1},
      {"-b*-b", 9},
      {"24/b/2", 4},
      {"min/(2-b)", INT32_MIN},
      {"min%(2-b)", 0},
  };
  const std::string operands = "a = -7; b = 3; min = 0x80000000\n";
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    // This copies the host's own byte order, so the comparison holds on a little-endian host,
    // matching the order in the object.
    const std::string bytes(reinterpret_cast<const char*>(&value), sizeof value);
    // The first .long and late come before the operands are set and must wait for them; the second
    // .long comes after and can be computed as it is read. The last .long sits inside the .if, so
    // a wrong condition drops it and leaves two copies where three are expected.
    const std::string source = ".data\nlate = " + text + "\n.long " + text + "\n" + operands +
                               ".long " + text + "\n.if late == " + std::to_string(value) +
                               "\n.long late\n.endif";
    EXPECT_EQ(to_hex(assemble_cleanly(source).bytes(".data")), to_hex(repeated(bytes, 3)));
  }
}

TEST(Expressions, OperationsWithoutAResult) {
  const std::string shift = "Warning: shift count out of range (32 is not between 0 and 31)";
  // A zero divisor known at once is a warning and one known late an error, yet both store the
  // dividend, as if divided by 1. A bad operand still fills its byte, so what follows keeps its
  // offset: ".byte ?, 2" gives 00 02.
  expect_data({
      {".byte 6/0", "06", "Warning: division by zero"},
      {".byte 6/z; z = 0", "06", "Error: division by zero"},
      {"y = 10/z; .byte y; z = 0", "0a", "Error: division by zero when setting `y'"},
      {".byte 1<<32", "00", shift},
      {".byte 1>>n; n = 32", "00", shift},
      {".byte 1+", "01", "Warning: missing operand; zero assumed"},
      {".byte (1", "01", "Error: missing ')'"},
      {".byte (1]", "01",
       "Error: found ']', expected: ')'\n"
       "Error: junk at end of line, first unrecognized character is `]'"},
      {".byte ?, 2", "00 02", "Error: bad expression"},
      {".byte -", "00",
       "Warning: Unary operator - ignored because bad operand follows\n"
       "Warning: zero assumed for missing expression"},
      {".byte ~0f1.0", "ff", "Error: floating point number invalid"},
  });
}

TEST(Expressions, OperandsOfTheWrongSections) {
  // d lies in .data, t in .text, and the closing .data switches back before the tested statement.
  const std::string labels = "d: .text; t: .data\n";
  expect_messages({
      {labels + "x = t - d",
       "Error: invalid operands (.text and .data sections) for `-' when setting `x'"},
      {labels + "x = ~t", "Error: invalid operand (.text section) for `~' when setting `x'"},
      {labels + ".long t*2", "Error: invalid operands (.text and *ABS* sections) for `*'"},
      {labels + ".long ~d", "Error: invalid operand (.data section) for `~'"},
      {labels + ".long t+d",
       "Error: operation combines symbols in different segments\n"
       "Error: invalid operands (.text and .data sections) for `+'"},
  });
}

TEST(Expressions, DifferencesOfLabels) {
  // The dot is the address of its own operand: .-a is stored at offset 4 and gives 04. In the
  // second row b-a includes padding that comes later, 2 bytes of data plus 2 of fill. An undefined
  // name cancels against itself, and far==other is false without either value.
  expect_data({
      {"a: .byte 1; b: .byte b-a, a-b, (b+3)-(a+1), .-a", "01 01 ff 03 04"},
      {"a: .byte b-a, (b-a)*2; .balign 4; b:", "04 08 00 00"},
      {".byte far-far, far==far, far==other", "00 ff 00"},
  });
}

TEST(Expressions, ConditionsSeeTheOffsetsOfLabels) {
  const auto holds = [](const std::string& condition) {
    // b is at 0 and c at 4, ahead of the padding; Ld is behind it, at 8. Eight zero bytes thus
    // precede the 01 that appears when the condition holds. Ld > b is true however much padding
    // there is, but Ld-8 > b depends on its size and is refused.
    return "b: .long 0\nc: .balign 8\nLd:\n.if " + condition + "\n.byte 1\n.endif";
  };
  const std::string zeros = repeated("00", 8);
  // Asking for a listing must not change which conditions can be decided.
  for (const Command& options : {Command{}, Command{"-al=listing"}}) {
    expect_data(
        {
            {holds("b+4 == c"), zeros + "01"},
            {holds("b+3 == c"), zeros},
            {holds("c-1 > b+2"), zeros + "01"},
            {holds("Ld > b"), zeros + "01"},
            {holds("Ld+1 != Ld"), zeros + "01"},
            {holds("(far+2)*1 - (0|far) == 2"), zeros + "01"},
            {holds("far*0 == (far^far)"), zeros + "01"},
            {holds("Ld-8 > b"), zeros, "Error: non-constant expression in \".if\" statement"},
        },
        options);
  }
}

TEST(Expressions, QuotedNamesAndSectionQueries) {
  // The section queries become undefined symbols named .sizeof.s and .startof.s, with relocations
  // against them; letter case and spaces around the parentheses do not matter.
  const Assembly result = assemble_cleanly(".data\n.long \"a b\"+1, .SIZEOF.(s), .startof. ( s )");
  EXPECT_EQ(result.relocations(".data"),
            (Lines{"0 dir32 a b", "4 dir32 .sizeof.s", "8 dir32 .startof.s"}));

  const std::string missing = "\nWarning: zero assumed for missing expression";
  expect_messages({
      {".long .sizeof.()", "Error: expected symbol name" + missing},
      {".long .sizeof.", "Error: syntax error in .startof. or .sizeof." + missing},
      {".long .sizeof.(s", "Error: syntax error in .startof. or .sizeof."},
  });
  expect_messages({{".long \"open\n.long 1", "Warning: missing closing '\"'"}}, {"-f"});
}

TEST(Expressions, IntelOperatorWords) {
  // The words follow operator rules: "1 shl 2 or 1" is 4|1, and "2 gt 1" is -1, stored as ff.
  // "not" takes one operand on its right, so behind a finished value it is junk.
  expect_data({
      {".intel_syntax; .byte 7 mod 4, 1 shl 2 or 1, not 1, 2 gt 1, dword", "03 05 fe ff 04"},
      {".intel_syntax; .byte 1 not", "01",
       "Error: junk at end of line, first unrecognized character is `n'"},
  });
  expect_messages({{".intel_syntax; .long and", "Error: invalid use of operator \"and\""}});
}

TEST(Expressions, DeepNestingWorksOrEndsInOneMessage) {
  const auto nested = [](const std::string& open, const std::string& close, int depth) {
    return ".byte " + repeated(open, depth) + "1" + repeated(close, depth) + "\n.byte 9";
  };
  // The trailing .byte 9 shows that assembly goes on after the deep line. An even number of minus
  // signs gives back 1; past the depth limit one error is reported and 0 is stored.
  expect_data({
      {nested("(", ")", 4000), "01 09"},
      {nested("-", "", 4000), "01 09"},
      {nested("0+(", ")", 2000), "01 09"},
      {nested("(", ")", 100000), "00 09", "Error: bad expression"},
      {nested("+", "", 100000), "00 09", "Error: bad expression"},
      {nested("0||0&&0==0+0|0*(", ")", 20000), "00 09", "Error: bad expression"},
  });
  // Status 1 means an orderly failure; a stack overflow would end the process differently.
  for (const int depth : {60, 100000}) {
    EXPECT_EQ(assemble(".intel_syntax noprefix\nmov eax, " + repeated("[", depth)).status, 1);
  }
}

TEST(Expressions, ALongSumOfLateValues) {
  // n is set last, so the whole chain of 50000 terms is unresolved until then. The sum is 50000*2
  // = 100000 = 0x186a0, stored as a0 86 01 00.
  expect_data({{".long 0" + repeated("+n*2", 50000) + "; n = 1", "a0860100"}});
}

}  // namespace
}  // namespace tests
