/*
 * Checks how macros and repeated blocks are defined, called and expanded. Larger sources are
 * paired with a twin in which the expansion is written out by hand, and `expect_same_object`
 * requires both to assemble to the same file. Smaller cases go to `expect_source_cases` with the
 * bytes and messages expected, often with a body that prints its arguments as text, so that the
 * bytes show how a call was split. Some run under options that change the reader's rules for
 * quotes, blanks or substitution.
 */
#include <gtest/gtest.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

void expect_same_object(std::string_view source, std::string_view twin, const Command& options) {
  const Assembly expanded = assemble_cleanly(source, options);
  const Assembly by_hand = assemble_cleanly(twin, options);
  // Two sources that both assemble to nothing would agree, so the twin must yield bytes first.
  ASSERT_NE(by_hand.hex(), "");
  EXPECT_EQ(expanded.hex(), by_hand.hex());
  EXPECT_EQ(expanded.symbol_names(), by_hand.symbol_names());
  // The whole files are compared last and without printing them; the bytes and symbol names above
  // give the readable account of a difference.
  EXPECT_TRUE(expanded.file == by_hand.file);
}

TEST(Macros, GiveTheSameObjectAsTheirExpansionByHand) {
  // The empty second argument of `first` leaves `frame` at 8, and `saved` takes the rest, `ebx,
  // esi`. `\@` counts expansions, so `function` has to be called before the other macros to get 0
  // and 1. `countdown` passes on `(3-1)`, then `((3-1)-1)`, until `.exitm` at zero. `\times` is no
  // formal of `define_caller`, so it survives for the inner macro. In alternate mode `!<` yields a
  // plain `<` and `%3*4` becomes 12. `-L` keeps local symbols, so the generated `LL` names are
  // compared too.
  expect_same_object(R"s(
      .macro function name:req, frame=8, saved:vararg
        .globl _\name
      _\name:
        .ifnb \saved
          .irp register, \saved
            push %\register
          .endr
        .endif
        sub $\frame, %esp
      \name\()_body\@:
      .endm
      .macro countdown n
        .ifeq \n
          .exitm
        .endif
        .byte \n
        countdown "(\n-1)"
      .endm
      .macro define_caller target
        .macro call_\target times=1
          .rept \times
            .rept 2
              call _\target
            .endr
            nop
          .endr
        .endm
      .endm

      function first, , ebx, esi
      FUNCTION frame=16 name=second
      countdown 3
      define_caller puts
      call_puts times=2
      .irpc digit, 1 2
        mov $0x\digit\digit, %al
      .endr

      .altmacro
      .macro text label, words, number
        LOCAL past
        jmp past
      label&_text: .ascii "words", "number"
      past:
      .endm
      text one, <a, !<b!>>, %3*4
      text two, <>, %-1
      .noaltmacro
      .purgem text, countdown
      )s",
                     R"(
      .globl _first
      _first: push %ebx; push %esi; sub $8, %esp
      first_body0:
      .globl _second
      _second: sub $16, %esp
      second_body1:
      .byte 3, 2, 1
      call _puts; call _puts; nop
      call _puts; call _puts; nop
      mov $0x11, %al; mov $0x22, %al
      jmp LL0001
      one_text: .ascii "a,<b>12"
      LL0001: jmp LL0002
      two_text: .ascii "-1"
      LL0002:
      )",
                     {"-L"});
}

TEST(Macros, AnMriSourceGivesTheSameObjectAsItsExpansionByHand) {
  // The label before `.macro` names the macro and is also defined as a symbol, hence `table = 0`
  // in the twin. `NARG` is the number of arguments, and `==second` is -1 if one was given and 0 if
  // not. `<7,8>` is a single argument, reached as `\3` because no formal names it. In the last
  // byte `&` is the operator: 6&3 is 2.
  expect_same_object(R"(
table:  .macro (first, second)
        LOCAL start
start:  .dc.w NARG, first, ==second
        .ifnb \3
        .dc.w \3
        .endif
at&&first: .dc.l start
        .dc.b \1&3
        ENDM
        table 1 the rest is a comment
        table 6,2,<7,8>
        ret
      )",
                     R"(
table = 0
LL0001: .dc.w 1, 1, 0
at1:    .dc.l LL0001
        .dc.b 1
LL0002: .dc.w 3, 6, -1, 7, 8
at6:    .dc.l LL0002
        .dc.b 2
        ret
      )",
                     {"-M"});
}

// A dot would be part of the macro's name, so it takes the '&' of alternate mode to end that.
TEST(Macros, AnMriCallMayHaveAQualifier) {
  // `\0` is the qualifier: the first call gives `w` (77), `5` (35) and a count of 1, the second
  // has no qualifier and starts with `6` (36). The 90 between them comes from neither expansion.
  expect_source_cases(
      {{".macro m a; .ascii \"\\0\\1\"; .byte NARG; .endm; m&.w 5; m 6", "77 35 01 90 36 01"}},
      {"-M", "--alternate"});
}

TEST(Macros, SplitsArguments) {
  const std::string show = ".macro m a=D, b; .ascii \"\\a|\\b\"; .endm\n";
  // Puts the definition on a line before the call, whose two arguments then appear as text around
  // a `|`. An omitted first argument shows as `D`, an omitted second one as nothing.
  const auto call = [&](const std::string& statement, std::string_view text) {
    return SourceCase{show + statement, to_hex(text)};
  };
  // A blank separates arguments as a comma does, but not within brackets or quotes. Strings that
  // touch are joined into one argument: `x`, an empty string and `y` give `xy`.
  expect_source_cases({
      call("m x , y", "x|y"),
      call("m x y", "x|y"),
      call("m ,y", "D|y"),
      call("m b=y", "D|y"),
      call("m x, b=", "x|"),
      call("m (x y)[z w], v", "(x y)[z w]|v"),
      call("m \"x, y;\" z", "x, y;|z"),
      call("m \"x\\\"y\"", "x\"y|"),
      call("m \"x\"\"\"\"y\"", "xy|"),
  });
  // A single quote holds blanks and commas together, as in `a'x, y'b`. After `h` or `q` before a
  // number it opens no such text, so the blank still splits.
  expect_source_cases({call("m h'1f q'7", "h'1f|q'7"), call("m a'x, y'b c", "a'x, y'b|c")}, {"-f"});
  expect_source_cases({{".macro m s; .ascii s; .endm; m \"a!\"!\"b\"", "61 62"}}, {"--alternate"});
}

TEST(Macros, SubstitutesOnlyFormals) {
  // Formals heed case and macro names do not: `\A` stays text, but `.M` calls `.m`. `&a&` becomes
  // 1 while `&b&` stays, as `b` is no formal, and what `\(` encloses is passed on unsubstituted. A
  // macro hides the instruction of its name until it is purged, so `nop` gives c3 first and 90
  // afterwards. A label before `.endm` belongs to the body.
  expect_source_cases({
      {".macro m a; .ascii \"\\A\\t&a&&b&\\(\\a)\"; .endm; m 1", to_hex("A\t1&b&a")},
      {".macro .m a; .byte \\a; .endm; .M 5", "05"},
      {"m: .macro (a, b); .byte \\a+\\b; .endm; m 1, 2; .byte m", "03 00"},
      {".macro nop; ret; .endm; nop; .purgem NOP; nop; .purgem", "c3 90"},
      {".macro m; nop; l: .endm; m; .byte l-.", "90 00"},
      {".altmacro; .macro m; LOCAL a, 1\n.endm; m", "",
       "Error: junk at end of line, first unrecognized character is `1'"},
  });
}

TEST(Macros, RepeatsBlocks) {
  // Inner blocks are matched even when the outer count is 0. `.exitm` ends all the repetitions,
  // not just the current one. `.irp` without values runs once with an empty one, so `1\x` is 1;
  // the values 2, 3, empty and 4 give 12, 13, 1 and 14. A quoted `.irpc` string keeps its blank,
  // and an empty one runs no pass.
  expect_source_cases({
      {".rept 3; .rep 2; nop; .endr; .endr", "90 90 90 90 90 90"},
      {".rept 0\nret\n.irp x\n.endr\n.endr\nnop", "90"},
      {".rept 3; nop; .exitm; ret; .endr; .byte 1", "90 01"},
      {".irp x; .byte 1\\x; .endr; .irep x,2 3,,4; .byte 1\\x; .endr", "01 0c 0d 01 0e"},
      {".irpc c,\"a b\"; .ascii \"\\c\"; .endr; .irepc c,\"\"; nop; .endr", "61 20 62"},
      {".rept -1; ret; .endr", "", "Error: negative count for REPT - ignored"},
      {".rept 2; ret", "", "Error: REPT without ENDR"},
      {".irp x,1; ret", "", "Error: unexpected end of file in irp or irpc"},
      {".irp ,1; ret; .endr", "", "Error: missing model parameter"},
      {".irp x,1,2; nop; \\(.endr; .endr", "90",
       "Error: missing `)'\nWarning: .endr encountered without preceding .rept, .irp, or .irpc"},
  });
}

TEST(Macros, ReportsBadDefinitions) {
  // Names appear in lower case in the messages, as `M` and `Gone` do. A refused redefinition
  // leaves the earlier meaning in force: `m` still gives `nop`, and `.byte` still emits its
  // operand. One bad parameter list can draw several messages.
  expect_source_cases({
      {".macro M; nop", "", "Error: unexpected end of file in macro `m' definition"},
      {".macro; nop; .endm", "", "Error: Missing macro name"},
      {".macro m a,; .endm", "", "Error: Bad parameter list for macro `m'"},
      {".macro m a:vararg, b; .endm", "", "Error: Bad parameter list for macro `m'"},
      {"m: .macro (a; .endm", "", "Error: missing `)' after formals in macro definition `m'"},
      {".macro m; nop; .endm; .macro M; ret; .endm; m", "90",
       "Error: Macro `m' was already defined"},
      {".macro m a:, b:c, a; .endm", "",
       "Error: Missing parameter qualifier for `a' in macro `m'\n"
       "Error: `c' is not a valid parameter qualifier for `b' in macro `m'\n"
       "Error: A parameter named `a' already exists for macro `m'"},
      {".macro m a:req=1; .endm", "",
       "Warning: Pointless default value for required parameter `a' in macro `m'"},
      {".mri 1; .macro m NARG; .endm", "",
       "Error: Reserved word `NARG' used as parameter in macro `m'"},
      {".macro .byte; ret; .endm; .byte 1", "01",
       "Warning: attempt to redefine pseudo-op `.byte' ignored"},
      {".endm; .exitm; .purgem Gone", "",
       "Warning: .endm encountered without preceding .macro\n"
       "Warning: ignoring macro exit outside a macro definition.\n"
       "Warning: Attempt to purge non-existing macro `gone'"},
  });
}

TEST(Macros, ReportsBadCalls) {
  const std::string define = ".macro m a:req, b=2; .byte \\a+\\b; .endm\n";
  // The first three calls expand to nothing. The others go on after the message: an unknown `c` is
  // dropped (1+2), a repeated `a` takes the later value (3+2), a missing one leaves `+2`, and
  // `%x+1` becomes 1 with `x` as 0, so the byte is 3.
  expect_source_cases({
      {define + "m 1, 2, 3; nop", "90", "Error: too many positional arguments"},
      {define + "m a=1, 2", "", "Error: can't mix positional and keyword arguments"},
      {define + "m 1+a=2", "", "Error: confusion in formal parameters"},
      {define + "m 1, c=5", "03", "Error: Parameter named `c' does not exist for macro `m'"},
      {define + "m 1, a=3", "05",
       "Warning: Value for parameter `a' of macro `m' was already specified"},
      {define + "m", "02", "Error: Missing value for required parameter `a' of macro `m'"},
      {define + ".altmacro; m %x+1", "03", "Error: % operator needs absolute expression"},
  });
}

TEST(Macros, MessagesNameTheCallOrTheDefinition) {
  EXPECT_EQ(assemble(".altmacro\n.macro m a\n.err\nLOCAL a\n\\(\n.endm\nm\n.err\n").err,
            "test.s: Assembler messages:\n"
            "test.s:4: Error: `a' was already used as parameter (or another local) name\n"
            "test.s:5: Error: missing `)'\n"
            "test.s:7: Error: .err encountered\n"
            "test.s:8: Error: .err encountered\n");
}

}  // namespace
}  // namespace tests
