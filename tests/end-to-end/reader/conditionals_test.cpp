/*
 * Checks which statements conditional assembly keeps, and what it reports when conditionals are
 * malformed. Most tests give short sources to `expect_source_cases` with the bytes expected and,
 * for faulty input, the messages. The bytes show which branch was taken, since each branch that
 * matters emits something of its own. The last test compares the complete error text instead,
 * because there the line numbers are the point.
 */
#include <gtest/gtest.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

TEST(Conditionals, EachTestChoosesItsBranch) {
  // Numbers are compared as signed 32-bit values, so 0x80000000 is below zero. `used` occurs just
  // as the value of `alias`, which makes `alias` defined but not `used`, and a name for a register
  // does not count as defined either. `.ifc` drops the blank before the comma but heeds case.
  // `.ifeqs` compares strings after their escapes are read: octal 141 is `a`.
  const std::pair<std::string, bool> conditions[] = {
      {".if 2", true},
      {".if 0", false},
      {".ifne -1", true},
      {".ifeq 0", true},
      {".ifeq 1", false},
      {".iflt 0x80000000", true},
      {".iflt 0", false},
      {".ifle 0", true},
      {".ifle 1", false},
      {".ifge 0", true},
      {".ifge -1", false},
      {".ifgt 1", true},
      {".ifgt 0", false},
      {".ifdef here", true},
      {".ifdef alias", true},
      {".ifdef \"here\"", true},
      {".ifdef used", false},
      {".ifdef register", false},
      {".ifndef nowhere", true},
      {".ifnotdef here", false},
      {".ifb", true},
      {".ifb ;", true},
      {".ifb x y", false},
      {".ifnb x", true},
      {".ifc a\t,a", true},
      {".ifc a,A", false},
      {".ifc ,", true},
      {".ifnc a b,a", true},
      {".ifeqs \"a\", \"\\141\"", true},
      {".ifeqs \"a\", \"ab\"", false},
      {".ifnes \"a\", \"ab\"", true},
  };
  for (const auto& [condition, holds] : conditions) {
    // Both branches emit a byte, so taking both or neither fails as surely as taking the wrong
    // one.
    expect_source_cases(
        {{"here: alias = used; register = %eax\n" + condition + "\n.byte 1\n.else\n.byte 0\n.endif",
          holds ? "01" : "00"}});
  }
  // A quoted operand may hold blanks and doubled quotes. The quotes are part of what is compared:
  // `'a'` differs from `a`, so the `ret` (c3) is left out.
  expect_source_cases({{".ifc 'a'' b', 'a'' b'\nnop\n.endif\n.ifc 'a',a\nret\n.endif", "90"}},
                      {"-f"});
}

TEST(Conditionals, AtMostOneBranchIsAssembled) {
  // A true `.elseif` is passed over once a branch was taken, and inside a skipped block, where
  // `.IF undefined` is not even evaluated. Skipped text need not be valid, and an `.endif` within
  // a string does not end it. `.else_1:` and `.iffy = 1` merely begin like directives: were the
  // first read as `.else`, `.iffy` would be defined and a `ret` would follow.
  expect_source_cases({
      {".if 1; .byte 1; .elseif 1; .byte 2; .else; .byte 3; .endif", "01"},
      {".if 0; .byte 1; .elseif 0; .byte 2; .elseif 1; .byte 3; .elsec; .byte 4; .endc", "03"},
      {".if 0; .IF undefined; .byte 1; .elseif 1; .byte 2; .else; .byte 3; .ENDIF; .endif; nop",
       "90"},
      {".if 0; .bogus; 1: 2; ?\\; .ascii \";.endif\"; .endif; nop", "90"},
      {".if 0; .else_1: ; .iffy = 1; .endif; .ifdef .else_1; ret; .endif; .ifdef .iffy; ret; "
       ".endif",
       ""},
      {".macro .ifzero n; .ifeq \\n; .endm\n.if 0; .iffy; .endif", "",
       "Error: unknown pseudo-op: `.iffy'"},
  });
}

TEST(Conditionals, ReportsMistakes) {
  // After the message an undefined symbol counts as 0, so `.if x` skips its `ret` but `.elseif
  // x+1` sees 1 and keeps it. A bad `.ifc` still opens a block, which is skipped up to its
  // `.endif`, whereas `.ifdef 1` and the bad `.ifeqs` open none and the `nop` after them is
  // assembled.
  expect_source_cases({
      {".if x; ret; .endif", "",
       "Error: non-constant expression in \".if\" statement: `x' is not defined"},
      {".if 0; .elseif x+1; ret; .endif", "c3",
       "Error: non-constant expression in \".elseif\" statement: `x' is not defined"},
      {".ifdef 1; nop", "90", "Error: invalid identifier for \".ifdef\""},
      {".ifc a; ret; .endif", "", "Error: bad format for ifc or ifnc"},
      {".ifeqs \"a\"; .ifeqs \"a\",b; nop", "90",
       "Error: .ifeqs syntax error\nError: missing string"},
      {".elseif 1; .else; .endif; nop", "90",
       "Error: \".elseif\" without matching \".if\"\nError: \".else\" without matching \".if\"\n"
       "Error: \".endif\" without \".if\""},
      {".rept 1; .if 1; .endr; .endif", "",
       "Error: end of macro inside conditional\n"
       "Error: here is the start of the unterminated conditional"},
  });
}

TEST(Conditionals, PointsToTheDirectivesInvolved) {
  EXPECT_EQ(assemble(".if 1\n.if 1\n.else\n.else\n.elseif 1\n").err,
            "test.s: Assembler messages:\n"
            "test.s:4: Error: duplicate \".else\"\n"
            "test.s:3: Error: here is the previous \".else\"\n"
            "test.s:2: Error: here is the previous \".if\"\n"
            "test.s:5: Error: \".elseif\" after \".else\"\n"
            "test.s:3: Error: here is the previous \".else\"\n"
            "test.s:2: Error: here is the previous \".if\"\n"
            "test.s: Error: end of file inside conditional\n"
            "test.s:2: Error: here is the start of the unterminated conditional\n"
            "test.s:3: Error: here is the \"else\" of the unterminated conditional\n");
}

}  // namespace
}  // namespace tests
