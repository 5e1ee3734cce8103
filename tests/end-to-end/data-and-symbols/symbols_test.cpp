// Labels, assignments, common symbols and weak references.

#include "tests/end-to-end/data-and-symbols/cases.h"

namespace tests {
namespace {

std::string already_defined(const std::string& name) {
  return "Error: symbol `" + name + "' is already defined";
}

// A second label passes when it lands on the same place, as in "x: x:". The value of a common
// symbol is its size. A label in .data makes it an ordinary symbol, in .bss the offset 8 behind
// .quad replaces the size 4, and in .text it is an error that leaves 4.
TEST(Labels, SecondDefinitions) {
  expect_symbols({
      {"x: x: .byte 1", {{"x", ".data+0 static"}}},
      {"x: .byte 1; x:", {{"x", ".data+0 static"}}, already_defined("x")},
      {"x = far; x: .equiv y, far; y:", {{"x", ".data+0 static"}}, already_defined("y")},
      {".comm c, 4; .byte 1; c:", {{"c", ".data+1 external"}}},
      {".comm c, 4; .bss; .quad 0; c:", {{"c", "*COM*+8 external"}}},
      {".comm c, 4; .text; c:",
       {{"c", "*COM*+4 external"}},
       already_defined("c") + " as \"*COM*\"/4"},
  });
  expect_data({{"v = 5; a: .byte v; v: .byte v-a", "05 01"}});
}

TEST(Labels, LocalOnesAreWrittenOnlyOnRequest) {
  const std::string source = ".long Lahead\nLa: .Lb: c: 1: Lahead: Lg:\n.globl Lg";
  EXPECT_EQ(assemble_cleanly(source).symbol_names(), (Lines{"c", "Lg"}));
  // Lahead comes first although its label stands behind c, because .long names it before that. The
  // numbered label 1 is in neither list.
  EXPECT_EQ(assemble_cleanly(source, {"-L"}).symbol_names(),
            (Lines{"Lahead", "La", ".Lb", "c", "Lg"}));
  expect_symbols({{"n = 1; .globl g; g = 2", {{"n", "none"}, {"g", "*ABS*+2 external"}}}},
                 {"--strip-local-absolute"});
}

// Such a label stays small until it has to be written, and then takes the place of its definition.
TEST(Labels, ALocalOneNamedEarlyAndMadeGlobalLateKeepsThePlaceOfItsDefinition) {
  // The .globl lines name f, Lb and La in that order, so a table filled by them would begin with
  // f.
  const std::string source = "jmp La\njmp Lb\nLa: Lb: nop\n.globl f\nf: nop\n.globl Lb\n.globl La";
  EXPECT_EQ(assemble_cleanly(source).symbol_names(), (Lines{"La", "Lb", "f"}));
}

// "1f" is the next label 1 and "1b" the latest. In the first case they stand at 0, 1 and 3, so the
// same expression gives 1-0 = 1 and then 3-1 = 2.
TEST(Labels, NumberedOnes) {
  expect_data({
      {"1: .byte 1f-1b; 1: .byte 1f-1b, 0; 1:", "01 02 00"},
      {"0: .byte 0f-0b, (0f)-0b; 0:", "02 02"},
      {"12: .byte 0; 2147483647: .byte 2147483647b-12b, 12f-12b; 12:", "00 01 03"},
      {".byte 1b", "00", "Error: backward ref to unknown label \"1:\""},
  });
  expect_messages(
      {{"12: 12: .long 12f",
        "Error: local label `\"12\" (instance number 3 of a fb label)' is not defined"}});
}

// A use before any assignment takes the first value that follows. In the third case x stands for
// later and then for later+1. The reset to 0 changes neither, so later = 7 gives 7 and 8.
TEST(Assignments, EachUseKeepsTheValueThatItSaw) {
  expect_data({
      {"x = 1; .byte x; .set x, x+4; .byte x; .equ x, 9; .byte x", "01 05 09"},
      {".byte x; x = 1; x = 2", "01"},
      {"x = later; .byte x; x = x+1; .byte x; x = 0; later = 7", "07 08"},
      {"x = later; .uleb128 x; x = 0; later = 7", "07"},
      {"a: .byte 0; x = .; x = x+2; .byte x-a", "00 03"},
      {".equiv \"a b\", 3; .lsym c, 5; .byte \"a b\", c", "03 05"},
      {".byte 0; .balign 4; x = .; x = 5; .byte y; y = x", "00000000 05"},
  });
  expect_symbols({{".byte 0; .balign 4; x = .; x = 5", {{"x", "*ABS*+5 static"}}}});
}

// Both .eqv and == keep the expression, not its value. With f = 1, e is (1+1)*2 = 4 and g is 3;
// with f = 2 they are 6 and 5. A dot is also read anew at each use.
TEST(Assignments, ForwardOnesAreEvaluatedAtEachUse) {
  expect_data({
      {".eqv e, f+1; f = 1; .byte e; f = 5; .byte e", "02 06"},
      {"f = 1; e == (f+1)*2; g == e-1; .byte g; f = 2; .byte g, e", "03 05 06"},
      {"u == 0; y = e*2; z = y*1; f = 1; e == f; .byte z; f = 2; .byte z", "02 04"},
      {"e == a+1; jmp e; .byte a-e; a:", "eb02 ff"},
      {"a: here == .; .byte here-a, here-a", "00 01"},
      {"a: size == .-a; .word 0; .byte size; .uleb128 size", "0000 02 03"},
  });
}

// The padding of .balign is not settled when n is assigned, so n, m and k have to stay expressions
// until it is. Then e is at 4, n is 4, and m and k are 5.
TEST(Assignments, AValueThatIsNotFixedYetIsNotFrozen) {
  expect_data({
      {"s: .byte 1; .balign 4; e: n = e-s; m = n+1; k = m; .byte m, k, n-n, n",
       "01000000 05 05 00 04"},
  });
}

// An offset from a label becomes a plain place, here 1+2 = 3, even if a or k is defined later.
// Names that stand for an undefined symbol or a register get no entry of their own.
TEST(Assignments, SymbolsAndRelocations) {
  expect_symbols({
      {".globl x; .byte 0; a: x = a+2", {{"x", ".data+3 external"}}},
      {".globl x; .byte 0; a: x = a+k; k = 2", {{"x", ".data+3 external"}}},
      {".weak x; La: x = La+k; k = 2", {{".weak.x.", ".data+2 external"}}},
      {".weak x; x = Lfar", {{"Lfar", "*UND*+0 external"}}},
      {"x = a+2; .byte 0; a:", {{"x", ".data+3 static"}}},
      {"x = far+4; r = %eax", {{"x", "none"}, {"r", "none"}}},
      {".global a, b,; .xdef \"c\\x41\"",
       {{"a", "*UND*+0 external"}, {"b", "*UND*+0 external"}, {"cA", "*UND*+0 external"}}},
  });
  const Assembly result = assemble_cleanly("x = far+4\ny = x+1\nr = %ecx\npush r\n.long y");
  // The push is the single byte 51. The chain from y through x comes down to far+5, so the
  // relocation at offset 1 names far and the field holds the 5.
  EXPECT_EQ(result.hex(), "51 05 00 00 00");
  EXPECT_EQ(result.relocations(), Lines{"1 dir32 far"});

  // A local name takes its place in the table only when it is made global.
  const Assembly late = assemble_cleanly(".equiv Lx, -1\n.globl y, Lx\ny: .quad Lx");
  EXPECT_EQ(late.symbol_names(), (Lines{"y", "Lx"}));
  EXPECT_EQ(late.hex(), "ff ff ff ff ff ff ff ff");
}

TEST(Assignments, Errors) {
  expect_messages({
      {".equiv y, 1; .equiv y, 2", already_defined("y")},
      {"y: y = 2", already_defined("y")},
      {"y == 1; y = 2", already_defined("y")},
      {"c: .lsym c, 5", already_defined("c")},
      {".lsym c, far", "Error: bad expression"},
      {".set x 1", "Error: expected comma after \"x\""},
      {".set 1, 1", "Error: expected symbol name"},
      {".globl \"\"", "Error: expected symbol name"},
      {"x =", "Error: missing expression"},
      {"x = 0x100000000", "Error: bignum invalid"},
      {".globl r; r = %eax", "Error: can't equate global symbol `r' with register name"},
      {"r = %eax; .globl r", "Error: can't make register symbol global"},
      {".comm c, 4; x = c", "Error: `x' can't be equated to common symbol `c'"},
      {"a = b; b = a",
       "Error: symbol definition loop encountered at `a'\n"
       "Error: can't resolve value for symbol `b'"},
      {".long a; a = a-b; b = 1", "Error: symbol definition loop encountered at `a'"},
      {"a = a*2",
       "Error: symbol definition loop encountered at `a'\n"
       "Error: invalid operands (*KEL `expr' section* and *ABS* sections) for `*' when setting "
       "`a'\n"
       "Error: Invalid operation on symbol"},
  });
}

// "s1 = STEP" and so on, where "@" in the step stands for the symbol before.
std::string chain(int length, const std::string& directive, const std::string& step, bool upward) {
  std::string source;
  for (int i = 0; i < length; ++i) {
    // Downwards, a length of 2 with "@+1" sets s2 to s1+1 and then s1 to s0+1, so each step uses a
    // symbol that is not assigned yet. Assigning s0 is left to the caller.
    const int number = upward ? i + 1 : length - i;
    source += directive + " s" + std::to_string(number) + ", ";
    for (const char c : step)
      source += c == '@' ? "s" + std::to_string(number - 1) : std::string{c};
    source += "\n";
  }
  return source;
}

TEST(Assignments, LongChains) {
  // With s0 assigned behind the chain, no link has a value before that. The result 100000 is
  // 0x186a0, written a0 86 01 00, and the 01 shows that .if saw it too. The last case leaves s0
  // undefined, so its bytes are the addend.
  const std::string uses = "s0 = 0\n.long s100000\n.if s100000 == 100000\n.byte 1\n.endif";
  expect_data({
      {chain(100000, ".set", "@+1", false) + uses, "a0860100 01"},
      {"unused == 1\n" + chain(100000, ".set", "@*1+1", true) + uses, "a0860100 01"},
      {chain(100000, ".eqv", "@+1", true) + uses, "a0860100 01"},
      {chain(100000, ".set", "@+1", true) + ".long s100000", "a0860100"},
  });
}

TEST(Assignments, SharedOperandsAreVisitedOnce) {
  // Each link names the one before it twice, so visiting every operand separately would take about
  // 2^60 steps. The value stays 1: .space writes one 00 and .byte one 01.
  const std::string uses = "s0 = 1\n.space s60\n.if s60\n.byte s60\n.endif";
  expect_data({
      {chain(60, ".set", "@*@", true) + uses, "00 01"},
      {chain(60, ".eqv", "@*@", true) + uses, "00 01"},
      {"one == 1\n" + chain(60, ".set", "@*(one*@)", true) + uses, "00 01"},
  });
}

// The table shows hexadecimal numbers. The .lcomm blocks go behind the byte that .bss receives
// last, aligned by their size: a is at 1, b at 4 and c at 10, d moves from 12 to 16, and e moves
// from 24 to 32 because of its explicit alignment.
TEST(Commons, SizesAndPlaces) {
  expect_symbols({
      {".comm a, 16; .comm a, 16; .xcom b 2; .common c, 3",
       {{"a", "*COM*+10 external"}, {"b", "*COM*+2 external"}, {"c", "*COM*+3 external"}}},
      {".lcomm a, 1; .lcomm b, 6; .lcomm c, 2; .lcomm d, 8; .lcomm e, 1, 32; .bss; .byte 0",
       {{"a", ".bss+1 static"},
        {"b", ".bss+4 static"},
        {"c", ".bss+a static"},
        {"d", ".bss+10 static"},
        {"e", ".bss+20 static"}}},
      {".globl g; .lcomm g, 4; after:", {{"g", ".bss+0 external"}, {"after", ".data+0 static"}}},
      {"v = 1; .comm v, 8", {{"v", "*COM*+8 external"}}},
      {".comm c, 4; .lcomm c, 4; .lcomm d, 4", {{"c", ".bss+0 external"}, {"d", ".bss+4 static"}}},
      {".comm buf, 16; .comm buf, 32",
       {{"buf", "*COM*+10 external"}},
       "Warning: size of \"buf\" is already 16; not changing to 32"},
  });
}

TEST(Commons, AnErrorEndsOnlyItsOwnStatement) {
  // The 01 shows that reading goes on at the next line after the error or warning.
  const std::string next = "\n.byte 1";
  expect_data({
      {".comm c" + next, "01", "Error: missing size expression"},
      {".comm c, -1" + next, "01", "Warning: size (-1) out of range, ignored"},
      {".comm c, 1-3" + next, "01", "Warning: size (-2) out of range, ignored"},
      {"c: .comm c, 4" + next, "01", already_defined("c")},
      {".lcomm x, 4, 3" + next, "01", "Error: alignment not a power of 2"},
      {".lcomm x, 4," + next, "01", "Error: expected alignment after size"},
      {".lcomm x, 4, -4" + next, "01", "Warning: alignment negative; 0 assumed"},
      {".lcomm x, 0xffffffff" + next, "01",
       "Error: size of local common symbol `x' (4294967295 bytes) is too large"},
  });
}

TEST(Commons, MriBlocks) {
  // .ds.l 1 takes 4 bytes and .ds.w 3 takes 6, so blk grows to 10, shown as a. The labels top and
  // field are offsets in the block, hence two relocations against blk.
  const std::string block = "top: .common blk,2,a,b\n.ds.l 1\nfield: .ds.w 3\n.data\n";
  const Assembly result =
      assemble_data(block + ".long field, top\nn: .common 7,1,\n.ds.b 2", "", {"-M"});
  EXPECT_EQ(result.symbol("blk"), "*COM*+a external");
  EXPECT_EQ(result.symbol("7n"), "*COM*+2 external");
  EXPECT_EQ(result.relocations(".data"), (Lines{"0 dir32 blk", "4 dir32 blk"}));
  expect_messages(
      {
          {".common b\n.ds.b n\nn = 2", "Error: space allocation too complex in common section"},
          {"b:\n.common b", already_defined("b")},
      },
      {"-M"});
}

// Use through the alias alone makes t weak. A direct use as well makes it an ordinary undefined
// symbol, and an alias that is not used creates no entry for it.
TEST(WeakReferences, ATargetIsWeakUntilItIsNamedDirectly) {
  expect_symbols({
      {".weakref a, t; .long a", {{"a", "none"}, {"t", "*UND*+0 weak"}}},
      {".weakref a, t; .long a, t", {{"t", "*UND*+0 external"}}},
      {".weakref a, t; .byte 0; t:", {{"t", ".data+1 static"}}},
      {".weakref a, t", {{"a", "none"}, {"t", "none"}}},
  });
  EXPECT_EQ(assemble_cleanly(".long a\n.weakref a, b\n.weakref b, t").relocations(),
            Lines{"0 dir32 t"});
}

TEST(WeakReferences, Errors) {
  expect_messages({
      {".weakref a, b; .weakref b, a", "Error: b: would close weakref loop: b => a => b"},
      {".weakref a, a", "Error: a: would close weakref loop: a => a"},
      {"a: .weakref a, b", already_defined("a")},
      {".weakref a b", "Error: expected comma after \"a\""},
  });
  // An assignment closes this loop, not a .weakref. The assembler has to end with status 1 instead
  // of following it forever; the wording of the message is not checked.
  EXPECT_EQ(assemble(".weakref b, c\n.weakref c, d\n.weakref a, b\nd = a\n.long a").status, 1);
}

TEST(Statistics, CountTheSmallRecords) {
  // L3 is named before it is defined and stays small; L2 becomes a full symbol when made global.
  const Assembly result = assemble(".long L3\nL1: L2: L3:\n.globl L2", {"--statistics"});
  EXPECT_NE(result.err.find("symbol table hash statistics:\n"), std::string::npos);
  // The fourth is the predefined ".kelversion.".
  EXPECT_NE(result.err.find("4 mini local symbols created, 1 converted\n"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace tests
