/*
 * Checks single statements from end to end: how labels, assignments, directives and instructions
 * are told apart, what an error does to the statements around it, and what a range of directives
 * store or report. Most tests are tables given to expect_source_cases, each entry with a source,
 * its expected bytes and, where there are some, its messages. Many sources end in a nop, whose 90
 * in the result proves that reading went on after the statement under test.
 */
#include <gtest/gtest.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

// The cases complete this with either a quoted character or the word valued and a hexadecimal
// code.
const std::string junk = "Error: junk at end of line, first unrecognized character ";

TEST(Statements, TellsLabelsAssignmentsDirectivesAndInstructionsApart) {
  // With == the symbol stands for the expression and not its value at that moment: x follows y
  // from 1 to 2, and a second == is an error, whereas = may be repeated. Upper and lower case
  // differ in symbols, so Big is 7 beside big, but not in directives and mnemonics.
  expect_source_cases({
      {"a: b : .byte b-a, 1; c:\n.byte c-a", "00 01 02"},
      {"\"a b\": nop; \"c;d\": .byte \"c;d\"-\"a b\"", "90 01"},
      {"x=1; .byte x; x = 2; .byte x; x =3; .byte x", "01 02 03"},
      {"y=1; x == y; y=2; .byte x; x == 3", "02", "Error: symbol `x' is already defined"},
      {"Big=7; big=8; .BYTE Big; PUSH $Big", "07 6a 07"},
      {".Bundle_align_mode 0; .THIS_VIX_REQUIRES_THE_ZEM_ASSEMBLER; .Byte 1; nOp", "01 90"},
      {"1: nop; 2147483647: .byte 2147483647b-1b", "90 01"},
      {"\f nop;;\n\n;nop", "90 90"},
      {".extern x, y; .this_VIX_requires_the_ZEM_assembler; nop", "90"},
      {"nop; .end; nop\nnop", "90"},
  });
}

// A statement that begins with the same characters as an earlier directive is read as that
// directive only when it is one.
TEST(Statements, ADirectiveWrittenAgainIsReadAgain) {
  // The same characters can also begin an assignment or a label, as in .byte = 2 and .byte:, or a
  // longer name such as .bytes. In the last source the label lies at offset 1, which .long then
  // stores as 01 00 00 00.
  expect_source_cases({
      {".byte 1\n.byte = 2\n.byte .byte", "01 02"},
      {".byte 1\n.BYTE 2\n.bytes 3\n.byte\t4\n.byte\n.byte 5", "01 02 04 05",
       "Error: unknown pseudo-op: `.bytes'"},
      {".byte 1\n.if 0\n.byte 2\n.endif\n.byte 3", "01 03"},
      {".long 1\n.lon 2\n.loc 1 1\n.long 3", "01 00 00 00 03 00 00 00",
       "Error: unknown pseudo-op: `.lon'\nError: unassigned file number 1"},
      {".byte 1\n.byte: .byte 2\n.long .byte", "01 02 01 00 00 00"},
  });
}

// Each directive found counts as a search of the directive table, however it was found.
TEST(Statements, EachDirectiveCountsAsOneSearchOfTheTable) {
  // Takes the number between the last tab and the word searches in the statistics for the
  // directive table.
  const auto searches = [](const std::string& source) {
    const std::string err = assemble(source, {"--statistics"}).err;
    const size_t end = err.find(" searches", err.find("pseudo-op table"));
    return std::stoul(err.substr(err.rfind('\t', end) + 1));
  };
  // Subtracting the run with a lone nop removes the searches that have nothing to do with the
  // source. What remains is four times .byte and one .long.
  EXPECT_EQ(searches(".byte 1\n.byte 2\n.long 3\n.byte 4\nnop\n.byte 5") - searches("nop"), 5u);
}

TEST(Statements, AnErrorCostsOnlyItsOwnStatement) {
  // Operands read before the error keep their bytes, so .byte 1 x still stores 01. A character
  // above 0x7f is reported with its sign extended, so \xe9 appears as 0xffffffe9. An .end with
  // junk attached does not end the source, hence the second 90.
  expect_source_cases({
      {".FOO 1; nop", "90", "Error: unknown pseudo-op: `.foo'"},
      {"10; nop", "90", junk + "is `1'"},
      {".byte 1 x; nop", "01 90", junk + "is `x'"},
      {"\x01\nnop", "90", junk + "valued 0x1"},
      {".byte 1 \xe9\nnop", "01 90", junk + "valued 0xffffffe9"},
      {"2147483648: ret; nop", "90", "Error: local label too large near 147483648:ret"},
      {".print 5\nnop", "90", "Error: missing string"},
      {".lcomm x,4,3\nnop", "90", "Error: alignment not a power of 2"},
      {"nop; .end%f\nnop", "90 90", junk + "is `%'"},
  });
}

TEST(Statements, ReportsWhatTheSourceAsksFor) {
  // The number given to .fail chooses the kind of message: 499 is an error, 500 a warning. Text
  // from the source is printed as it stands, so %s is not taken as a format, and a long one is cut
  // to 1999 characters.
  expect_source_cases({
      {".err", "", "Error: .err encountered"},
      {".fail 499; .fail 500", "", "Error: .fail 499 encountered\nWarning: .fail 500 encountered"},
      {".error; .warning", "",
       "Error: .error directive invoked in source file\n"
       "Warning: .warning directive invoked in source file"},
      {".warning \"100%s\"; .warning 5", "",
       "Warning: 100%s\nError: .warning argument must be a string"},
      {".error \"a\\0\"; nop", "90", "Error: this string may not contain '\\0'"},
      {".warning \"" + std::string(3000, 'w') + "\"", "", "Warning: " + std::string(1999, 'w')},
      {"nop; .abort", "", "Fatal error: .abort detected.  Abandoning ship."},
      {".func f; .func g; .endfunc; .endfunc; .func f, l; .endfunc", "",
       "Error: .endfunc missing for previous .func\nError: missing .func"},
  });
  // The output of .print goes to standard output, not among the messages, with its escapes already
  // replaced.
  EXPECT_EQ(assemble_cleanly(".print \"a\\tb\"").out, "a\tb\n");
}

TEST(Statements, MriModeAlignsAfterAnOddNumberOfBytes) {
  const Assembly result = assemble_cleanly(
      ".data\n.byte 1\n.if 1 junk\n.endif junk\nodd?: .dc.b 2,3,4\n.byte 5\neven: .long 6", {"-M"});
  // Byte directives follow each other without a gap, so odd? stays at offset 1 and the bytes reach
  // offset 5. The .long then needs one byte of padding, and the label before it moves along to 6.
  EXPECT_EQ(result.hex(".data"), "01 02 03 04 05 00 06 00 00 00");
  EXPECT_EQ(result.symbol("odd?"), ".data+1 static");
  EXPECT_EQ(result.symbol("even"), ".data+6 static");
  // In code the padding is a nop: ret after one byte is preceded by 90. Once .mri 0 is read, the
  // next ret follows its byte directly.
  expect_source_cases({
      {".data; .mri 1; .end start", "", "Warning: start address not supported"},
      {"..mri 1; .byte 1; ret; .mri 0; .byte 2; ret", "01 90 c3 02 c3"},
  });
}

TEST(Statements, StoresStrings) {
  // An octal escape takes at most three digits, so \1234 is 0x53 and then the character 4, while a
  // hexadecimal one takes all its digits and keeps the low byte: \X1234 is 0x34. Strings side by
  // side form one with a single final zero; a comma separates them, and each gets its own.
  expect_source_cases({
      {R"(.ascii "a\x41\101\n\777\9\b\f\r\t\v\\\"\q\1234\X1234")",
       "61 41 41 0a ff 09 08 0c 0d 09 0b 5c 22 71 53 34 34"},
      {R"(.asciz "ab" "cd"; .string "ab", "")", "61 62 63 64 00 61 62 00 00"},
      {R"(.string16 "A"; .string32 "\377")", "41 00 00 00 ff 00 00 00 00 00 00 00"},
      {R"(.string64 "")", "00 00 00 00 00 00 00 00"},
      {R"(.ascii <65>, "#;"; .ascii; nop)", "41 23 3b 90"},
      {".ascii <65; nop", "41 90", "Error: expected <nn>"},
      {".ascii \"a\nb\"; nop", "61 0a 62 90", "Warning: unterminated string; newline inserted"},
      {".struct 0; .ascii \"a\"", "", "Error: strings must be placed into a section"},
      {".bss; .asciz \"\\0a\"", "", "Error: attempt to store non-empty string in section `.bss'"},
  });
}

TEST(Statements, WritesRelocationsByHand) {
  const Assembly result =
      assemble_cleanly("l: .long 0, 0; .reloc 0, QIV_RELOC_32, a; .reloc l+4, qiv_reloc_32, b");
  // The type may be written in either case, and l+4 turns into offset 4. The symbols a and b are
  // not defined in the source and still appear by name.
  EXPECT_EQ(result.relocations(), (Lines{"0 dir32 a", "4 dir32 b"}));
  expect_source_cases({
      {".reloc ,dir32; nop", "90", "Error: missing or bad offset expression"},
      {".reloc 0; nop", "90", "Error: missing reloc type"},
      {".reloc 0, BOGUS; nop", "90", "Error: unrecognized reloc type"},
      {".reloc 0, QIV_RELOC_NONE; nop", "90", "Error: unrecognized reloc type"},
      {".reloc 0, dir32, %eax; nop", "90", "Error: bad reloc expression"},
  });
}

TEST(Statements, KeepsInstructionsInsideBundles) {
  const std::string eight = ".bundle_align_mode 3; ";
  const std::string five = "b8 01 00 00 00";
  // Mode 3 makes bundles of 2^3 = 8 bytes. A second mov of 5 bytes would cover offsets 5 to 9 and
  // cross the boundary, so three nops move it to 8. A locked sequence moves as a whole in the same
  // way, and locks nest: the four ret stay together until the outer unlock.
  expect_source_cases({
      {eight + "mov $1,%eax; mov $1,%eax; ret; ret; ret", five + " 90 90 90 " + five + " c3 c3 c3"},
      {eight + "mov $1,%eax; .bundle_lock; ret; .bundle_lock; ret; .bundle_unlock; ret; ret; "
               ".bundle_unlock",
       five + " 90 90 90 c3 c3 c3 c3"},
      {".bundle_align_mode 2; mov $1,%eax", five,
       "Error: single instruction is 5 bytes long, but .bundle_align_mode limit is 4 bytes"},
      {eight + ".bundle_lock; mov $1,%eax; mov $1,%eax; .bundle_unlock", five + " " + five,
       "Error: .bundle_lock sequence at 10 bytes, but .bundle_align_mode limit is 8 bytes\n"
       "Error: .bundle_lock sequence is 10 bytes, but bundle size is only 8 bytes"},
      {eight + ".bundle_lock; .text 1; ret; .bundle_unlock", "c3",
       "Error: cannot change section or subsection inside .bundle_lock"},
      {eight + ".bundle_lock; .bundle_align_mode 0", "",
       "Error: cannot change .bundle_align_mode inside .bundle_lock\n"
       "Error: .bundle_lock with no matching .bundle_unlock"},
      {".bundle_lock; .bundle_unlock", "",
       "Error: .bundle_lock is meaningless without .bundle_align_mode\n"
       "Error: .bundle_unlock without preceding .bundle_lock"},
      {eight + ".struct 0; .bundle_lock", "",
       "Error: space allocation too complex in absolute section"},
      {".bundle_align_mode 32", "",
       "Fatal error: .bundle_align_mode alignment too large (maximum 31)"},
  });
}

}  // namespace
}  // namespace tests
