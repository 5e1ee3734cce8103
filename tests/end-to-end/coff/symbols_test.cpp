// Storage classes, definition blocks, line numbers and weak symbols.

#include <gmock/gmock.h>

#include "tests/support/assemble.h"
#include "tests/support/emulator.h"
#include "tests/support/outside_view.h"

namespace tests {
namespace {

using testing::HasSubstr;

// The offsets of fields in an auxiliary entry.
constexpr size_t tag_index = 0;
constexpr size_t size_or_line = 4;
constexpr size_t end_index = 12;

uint32_t aux_word(const ObjectSymbol* symbol, size_t offset) {
  EXPECT_EQ(symbol->auxiliary.size(), 18) << symbol->name;
  return util::load_little_endian(util::as_bytes(symbol->auxiliary).data() + offset, 4);
}

TEST(CoffSymbols, DefaultClassesAndTheFileSymbol) {
  const Assembly result =
      assemble_cleanly("t: Lt: .Lt: nop; .globl g; g: .long u; n = 5; .data; d: .lcomm b, 4");
  EXPECT_EQ(result.symbols.at(0).name, "fake");
  EXPECT_EQ(result.symbol("fake"), "*DEBUG*+0 file");
  EXPECT_EQ(result.symbol_names(), (Lines{"t", "n", "d", "b", "g", "u"}));
  EXPECT_EQ(result.symbol("t"), ".text+0 label");
  EXPECT_EQ(result.symbol("g"), ".text+1 external");
  EXPECT_EQ(result.symbol("u"), "*UND*+0 external");
  EXPECT_EQ(result.symbol("n"), "*ABS*+5 static");
  EXPECT_EQ(result.symbol("d"), ".data+0 static");

  const Assembly named = assemble_cleanly("a: .file \"a rather long name of a file.c\"");
  EXPECT_EQ(named.symbols.at(0).name, "a rather long name of a file.c");
  EXPECT_EQ(named.symbol("fake"), "none");
}

TEST(CoffSymbols, BlockDescribesItsSymbolWhereverItStands) {
  const Assembly result = assemble_cleanly(R"(
	.def before; .scl 2; .type 32; .endef
	.globl before
before:	nop
after:	nop
	.def after; .scl 3; .type 32; .endef
	.def datum; .scl 3; .type 4; .endef
	.def import; .scl 2; .type 32; .endef
	.def alias; .val after; .scl 3; .endef
	.data
	.byte 0
datum:	.def here; .val .; .scl 6; .endef
	.def local; .val -8; .scl 1; .type 0x34; .size 24; .dim 2, 3; .endef)");
  EXPECT_THAT(result.symbol_names(),
              testing::UnorderedElementsAre("before", "after", "datum", "import", "alias", "here",
                                            "local"));
  EXPECT_EQ(result.symbol("before"), ".text+0 external");
  EXPECT_EQ(result.symbol("after"), ".text+1 static");
  EXPECT_EQ(result.find_symbol("after")->type, 32);
  EXPECT_EQ(result.symbol("datum"), ".data+1 static");
  EXPECT_EQ(result.find_symbol("datum")->type, 4);
  EXPECT_EQ(result.symbol("import"), "*UND*+0 external");
  EXPECT_EQ(result.symbol("alias"), ".text+1 static");
  EXPECT_EQ(result.symbol("here"), ".data+1 label");
  EXPECT_EQ(result.symbol("local"), "*DEBUG*+fffffff8 1");
  EXPECT_EQ(to_hex(result.find_symbol("local")->auxiliary),
            "00 00 00 00 00 00 18 00 02 00 03 00 00 00 00 00 00 00");
}

TEST(CoffSymbols, ScopesAreLinkedToWhatFollowsThem) {
  const Assembly result = assemble_cleanly(R"(
	.def pair; .scl 10; .type 8; .size 4; .endef
	.def member; .val 0; .scl 8; .type 4; .endef
	.def .eos; .val 4; .scl 102; .tag pair; .size 4; .endef
	.def f; .val f; .scl 2; .type 32; .endef
f:	.def .bf; .val .; .scl 101; .line 10; .endef
	.ln 1
	nop
	.def .bb; .val .; .scl 100; .line 2; .endef
	.ln 3
	nop
	.def .eb; .val .; .scl 100; .line 4; .endef
	ret
	.def .ef; .val .; .scl 101; .line 5; .endef
	.def f; .val .; .scl -1; .endef
next:)");
  const auto symbol = [&](const char* name) { return result.find_symbol(name); };
  EXPECT_EQ(aux_word(symbol(".eos"), tag_index), symbol("pair")->index);
  EXPECT_EQ(aux_word(symbol("pair"), end_index), symbol("f")->index);
  EXPECT_EQ(aux_word(symbol(".bb"), end_index), symbol(".ef")->index);
  EXPECT_EQ(aux_word(symbol("f"), end_index), symbol("next")->index);
  EXPECT_EQ(aux_word(symbol("f"), size_or_line), 3);
  EXPECT_EQ(aux_word(symbol(".ef"), size_or_line), 15);
  EXPECT_EQ(aux_word(symbol(".text"), size_or_line) >> 16, 3);

  // Each entry is an address and a line, but the first has the function's index and line 0.
  const std::string lines = result.file.substr(aux_word(symbol("f"), 8), 18);
  EXPECT_EQ(lines[0], symbol("f")->index);
  EXPECT_EQ(to_hex(lines.substr(1)), "00 00 00 00 00 00 00 00 00 01 00 01 00 00 00 03 00");
}

// The markers of a function in a section of its own lie where ".val ." was taken, beside the
// code; those given a number lie in ".text".
TEST(CoffSymbols, MarkersLieWhereTheirPlaceWasTaken) {
  const Assembly result = assemble_cleanly(R"(
	.section .text$f0,"xr"
	.def f; .val f; .scl 2; .type 32; .endef
f:	nop
	.def .bf; .val .; .scl 101; .line 10; .endef
	nop
	.def .bb; .val .; .scl 100; .line 2; .endef
	ret
	.def .eb; .val 7; .scl 100; .line 3; .endef
	.def .ef; .val .; .scl 101; .line 5; .endef)");
  EXPECT_EQ(result.symbol(".bf"), ".text$f0+1 101");
  EXPECT_EQ(result.symbol(".bb"), ".text$f0+2 100");
  EXPECT_EQ(result.symbol(".eb"), ".text+7 100");
  EXPECT_EQ(result.symbol(".ef"), ".text$f0+3 101");
  EXPECT_EQ(view_from_outside(result.file).symbol(".bf").text("Section"), ".text$f0");
}

// Prefixes that pad a branch move the line numbers behind them, but not one at their own place.
TEST(CoffSymbols, LineNumbersFollowThePaddingOfBranches) {
  const Assembly result = assemble_cleanly(R"(
	.def f; .val f; .scl 2; .type 32; .endef
f:	.def .bf; .val .; .scl 101; .line 10; .endef
	.space 21
	cld
	.ln 1
	mov %eax, %ebx
	.ln 2
	mov (%ebp), %eax
	.ln 3
	jne x
	.def .ef; .val .; .scl 101; .line 5; .endef
	.def f; .val .; .scl -1; .endef)",
                                           {"-mbranches-within-32B-boundaries"});
  EXPECT_EQ(result.hex(".text").substr(22 * 3, 7 * 3), "3e 3e 3e 3e 3e 89 c3 ");
  const std::string lines = result.file.substr(aux_word(result.find_symbol("f"), 8), 24);
  EXPECT_EQ(to_hex(lines.substr(6)), "16 00 00 00 01 00 1d 00 00 00 02 00 20 00 00 00 03 00");
}

TEST(CoffSymbols, MisusedDirectives) {
  const std::string function = ".def f; .scl 2; .type 32; .endef; f: ";
  std::vector<SourceCase> cases{
      {".def a; .def b; .scl 2; .endef", "",
       "Warning: .def pseudo-op used inside of .def/.endef: ignored."},
      {".def a; .ln 3; .scl 2; .endef", "", "Warning: .ln pseudo-op inside .def/.endef: ignored."},
      {".def a; .scl 77; .endef", "", "Warning: unexpected storage class 77"},
      {".def a; .scl 258; .type 65568; .scl 2; .endef", "",
       "Error: storage class 258 does not fit in 8 bits\n"
       "Error: symbol type 65568 does not fit in 16 bits"},
      {".def .bf; .scl 101; .endef", "", "Warning: `.bf' symbol without preceding function"},
      {".def .eb; .scl 100; .endef", "", "Warning: mismatched .eb"},
      {".def a; .scl -1; .endef", "", "Fatal error: C_EFCN symbol for a out of scope"},
      {".def a; .scl 1; .dim 1,2,3,4,5; .endef", "",
       "Error: junk at end of line, first unrecognized character is `5'"},
      {function + ".ln 0", "", "Warning: Line numbers must be positive integers"},
      {".def x; .val 5; .scl 2; .endef", "", "Error: can't resolve value for symbol `x'"},
      {".def .weak.x; .scl 105; .endef", "", "Error: can't resolve value for symbol `.weak.x'"},
      {".weak; nop", "90", "Warning: badly formed .weak directive ignored"},
      {".weak c; .comm c, 4", "", "Error: Symbol `c' can not be both weak and common"},
  };
  for (const std::string name : {".val", ".size", ".dim", ".type", ".scl", ".tag", ".endef"}) {
    cases.push_back({name + " 1; nop", "90",
                     "Warning: " + name + " pseudo-op used outside of .def/.endef: ignored."});
  }
  expect_source_cases(cases);

  const Assembly overflow = assemble(function + ".ln 65536; nop");
  EXPECT_THAT(overflow.err, HasSubstr("line number overflow: 0x10000 > 0xffff"));
  EXPECT_EQ(overflow.status, 1);
  EXPECT_THAT(assemble(".appfile \"a.c\"\n.ln 40\n.err\n.appline 70\n.err").err,
              testing::ContainsRegex(":40: Error.*:70: Error"));
}

TEST(WeakSymbols, EachGetsAnAlternate) {
  const Assembly result = assemble_cleanly(R"(
	.globl first
first:	.weak defined, missing, alias, chained
	chained = defined
	nop
defined: call defined
	call chained
	alias = other
	.weakref ref, target
	.weakref strong_ref, strong
	.long ref, strong_ref, strong)");
  const auto expect_fallback = [&](const char* weak, const char* fallback, const char* place) {
    ASSERT_EQ(result.symbol(weak), "*UND*+0 weak");
    ASSERT_EQ(result.symbol(fallback), place);
    EXPECT_EQ(aux_word(result.find_symbol(weak), tag_index), result.find_symbol(fallback)->index);
    EXPECT_EQ(aux_word(result.find_symbol(weak), size_or_line), 1);
  };
  expect_fallback("defined", ".weak.defined.first", ".text+1 external");
  expect_fallback("missing", ".weak.missing.first", "*ABS*+0 external");
  expect_fallback("target", ".weak.target.first", "*ABS*+0 external");
  expect_fallback("alias", "other", "*UND*+0 external");
  expect_fallback("chained", "defined", "*UND*+0 weak");
  EXPECT_EQ(result.symbol("strong"), "*UND*+0 external");
  EXPECT_EQ(result.symbol_names().size(), 11);
  EXPECT_EQ(result.relocations(), (Lines{"2 DISP32 defined", "7 DISP32 chained", "b dir32 target",
                                         "f dir32 strong", "13 dir32 strong"}));
}

// Compilers make the absolute "@feat.00" global first, in every object alike.
TEST(WeakSymbols, TwoObjectsMayDefineTheSame) {
  const std::string marker = ".globl @feat.00\n.set @feat.00, 1\n";
  const Assembly first = assemble_cleanly(marker + R"(.globl _start
_start:	call _shared
	ret
	.weak _shared
_shared: mov $7, %eax
	ret)");
  const Assembly second = assemble_cleanly(marker + R"(.globl _other
_other:	ret
	.weak _shared
_shared: mov $9, %eax
	ret)");
  EXPECT_EQ(first.symbol(".weak._shared._start"), ".text+6 external");
  EXPECT_EQ(second.symbol(".weak._shared._other"), ".text+1 external");
  EXPECT_EQ(run_image(link_image({first.file, second.file})).result, 7);
}

// Each way of reaching a weak symbol adds its own decimal digit. A definition block moves the
// function behind its alternate in the table.
TEST(WeakSymbols, LinkToTheDefinitionOrToAStrongerOne) {
  const Assembly weak = assemble_cleanly(R"(
	.globl _start
_start:	mov $_missing, %eax
	add _datum+4, %eax
	add _code_datum, %eax
	mov pointer, %ecx
	add (%ecx), %eax
	call _function
	mov $_function, %ecx
	call *%ecx
	jmp _function
	.weak _missing, _datum, _code_datum, _function
	.def _function; .scl 2; .type 32; .endef
_function: add $1000, %eax
	ret
_code_datum: .long 10
	.data
pointer: .long _datum
	.long 9, 9
_datum:	.long 100, 1)");
  const Assembly strong = assemble_cleanly(R"(
	.globl _datum, _function
_function: add $2000, %eax
	ret
	.data
_datum:	.long 500, 5)");
  EXPECT_EQ(run_image(link_image({weak.file})).result, 3111);
  EXPECT_EQ(run_image(link_image({weak.file, strong.file})).result, 6515);
}

}  // namespace
}  // namespace tests
