#include <gtest/gtest.h>

#include <random>

#include "tests/end-to-end/branches/listed_code.h"
#include "tests/end-to-end/debug-information/debug_readers.h"
#include "tests/support/assemble.h"
#include "tests/support/compile.h"
#include "tests/support/emulator.h"
#include "utility-library/format.h"

namespace tests {
namespace {

struct Statement {
  std::string_view text;  // "L" stands for a label nearby
  std::string_view kind;  // as the option names it; for a compare, the jumps that it fuses with
};

constexpr Statement statements[] = {
    {"mov %eax, %ebx", ""},
    {"mov 8(%ebp), %eax", ""},
    {"lock addl $0x12345678, %fs:0x1000(%eax,%ebx,4)", ""},
    {"pextrw $1, %xmm1, 0x1000(%eax,%ebx,4)", ""},
    {"vaddps 0x1000(%eax), %ymm1, %ymm2", ""},
    {"cmpl $1, (%eax)", ""},
    {"cld", ""},
    {"test %eax, %eax", "jne L jb L js L"},
    {"cmp 0x1000(%esi), %ecx", "jne L jb L"},
    {"dec %ecx", "jne L"},
    {"jne L", "jcc"},
    {"jne L", "jcc"},
    {"jb L", "jcc"},
    {"js L", "jcc"},
    {"jmp L", "jmp"},
    {"jmp elsewhere", "jmp"},
    {"call L", "call"},
    {"call *0x1000(%eax)", "indirect"},
    {"jmp *%eax", "indirect"},
    {"ret $4", "ret"},
};

struct Program {
  std::string source;
  std::vector<Statement> lines;
  std::vector<int> targets;
};

Program generate(int count) {
  std::mt19937 random{7};
  Program program;
  for (int i = 0; i < count; ++i) {
    const Statement& line =
        program.lines.emplace_back(statements[random() % std::size(statements)]);
    program.targets.push_back(std::clamp(i + static_cast<int>(random() % 80) - 40, 0, count - 1));
    util::format_to(program.source, "L%d: %s", i, line.text);
    if (line.text.ends_with('L')) program.source += std::to_string(program.targets.back());
    program.source += '\n';
  }
  return program;
}

// The program's own instructions, and for each the address of the padding in front of it.
struct PaddedCode {
  std::vector<ListedInstruction> instructions;
  std::vector<uint32_t> starts;
};

PaddedCode without_padding(const std::string& bytes) {
  PaddedCode code;
  uint32_t start = 0;
  for (const ListedInstruction& entry : list_code(bytes)) {
    if (entry.does_nothing()) continue;
    code.instructions.push_back(entry);
    code.starts.push_back(std::exchange(start, entry.end()));
  }
  return code;
}

void check_alignment(const Program& program, unsigned boundary, unsigned prefixes,
                     const std::string& kinds) {
  const Command options{util::format("-malign-branch-boundary=%u", boundary),
                        util::format("-malign-branch-prefix-size=%u", prefixes),
                        "-malign-branch=" + kinds};
  SCOPED_TRACE(testing::PrintToString(options));
  const Assembly result = assemble_cleanly(program.source, options);
  EXPECT_EQ(1U << result.section(".text").alignment_power, boundary);
  const auto plain = list_code(assemble_cleanly(program.source).bytes());
  const auto [code, starts] = without_padding(result.bytes());
  ASSERT_EQ(code.size(), program.lines.size());

  size_t prefixed = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const Statement& line = program.lines[i];
    SCOPED_TRACE(util::format("line %u: %s", i + 1, line.text));
    ASSERT_EQ(code[i].info.mnemonic, plain[i].info.mnemonic);
    if (code[i].operands[1].type == ZYDIS_OPERAND_TYPE_MEMORY) {
      ASSERT_EQ(code[i].operands[1].mem.segment, plain[i].operands[1].mem.segment);
    }
    if (line.text.ends_with('L')) {
      ASSERT_EQ(code[i].target(), starts[program.targets[i]]);
    }
    if (code[i].info.raw.prefix_count > plain[i].info.raw.prefix_count) ++prefixed;

    if (line.kind.empty() || kinds.find(line.kind) == std::string::npos) continue;
    const bool is_fused = i > 0 && kinds.find("fused") != std::string::npos &&
                          program.lines[i - 1].kind.find(line.text) != std::string::npos;
    ASSERT_EQ(code[is_fused ? i - 1 : i].address / boundary, code[i].end() / boundary);
  }
  EXPECT_EQ(prefixed != 0, prefixes != 0);
}

TEST(BranchAlignment, NoChosenBranchCrossesOrEndsAtABoundary) {
  const Program program = generate(4000);
  for (const unsigned boundary : {16, 32, 64}) {
    for (const unsigned prefixes : {0, 2, 5}) {
      check_alignment(program, boundary, prefixes, "jcc+fused+jmp+call+ret+indirect");
    }
  }
  check_alignment(program, 32, 5, "jcc+jmp");
  check_alignment(program, 32, 5, "call+ret");
}

TEST(BranchAlignment, CompiledProgramStillRuns) {
  const std::string program = csmith_program(3);
  const Assembly aligned =
      assemble_cleanly(compile_to_assembly(program, {"-O1"}), {"-mbranches-within-32B-boundaries"});
  EXPECT_EQ(run_image(link_image({aligned.file, runtime_object()})).result,
            run_image(link_image({compile_to_object(program, {"-O1"}), runtime_object()})).result);
}

TEST(BranchAlignment, PadsNoMoreThanNeededAndSaysSo) {
  const auto report = [](int offset, const std::string& code) {
    return assemble_cleanly(util::format(".space %d; cld\n%s", offset - 1, code),
                            {"-mbranches-within-32B-boundaries", "-D"})
        .out;
  };
  EXPECT_EQ(report(26, "jmp x"), "");
  EXPECT_EQ(report(27, "jmp x"),
            "test.s:2: add 5-byte nop at 0x1b to align jmp within 32-byte boundary\n");
  EXPECT_EQ(report(29, "cmp %eax, %ebx\na: jne a"),
            "test.s:2: add 3-byte nop at 0x1d to align fused jcc within 32-byte boundary\n");
  EXPECT_EQ(report(22, "mov %eax, %ebx\nmov (%ebp), %eax\njne x"),
            "test.s:2: add 5 ds at 0x16 to align jcc within 32-byte boundary\n");
  EXPECT_EQ(report(21, "mov %eax, %ebx\nmov (%ebp), %eax\njne x"),
            "test.s:2: add 5 ds at 0x15 to align jcc within 32-byte boundary\n"
            "test.s:3: add additional 1 ss at 0x1c to align branch within 32-byte boundary\n");
}

// A second name for a place a few bytes from a label stays that far from it where relaxation
// inserts prefixes between them, and so does one in front of the label.
TEST(BranchAlignment, AnEquatedPlaceKeepsItsDistanceFromItsLabel) {
  const Assembly padded = assemble_cleanly(
      ".space 21; cld\nl: mov %eax, %ebx\ne = l + 2\nf = l - 1\nmov (%ebp), %eax\njne x\n"
      ".globl e, f\n.data\n.long e - l, l - f",
      {"-mbranches-within-32B-boundaries"});
  EXPECT_EQ(padded.symbol("e"), ".text+18 external");
  EXPECT_EQ(padded.symbol("f"), ".text+15 external");
  EXPECT_EQ(padded.bytes(".data"), std::string("\x02\0\0\0\x01\0\0\0", 8));
}

// Without padding such a name is a label of the section, listed in the object with the others, and
// so is a name for it in turn. With padding it is that still, at the same distance from its label.
TEST(BranchAlignment, AnEquatedPlaceIsListedAsALabelIsWithAnyPadding) {
  const std::string source =
      ".space 29; cld\np: jne p\n.set q, p + 1\n.set r, q + 2\n.set s, r - 3\nret";
  const Command option_sets[] = {
      {},
      {"-mbranches-within-32B-boundaries"},
      {"-malign-branch-boundary=16", "-malign-branch=jcc+fused+jmp+call+ret+indirect",
       "-malign-branch-prefix-size=4"},
  };
  for (const Command& options : option_sets) {
    const Assembly assembly = assemble_cleanly(source, options);
    const std::string shown = options.empty() ? "no padding" : options[0];
    EXPECT_EQ(assembly.symbol("q"), ".text+1f label") << shown;
    EXPECT_EQ(assembly.symbol("r"), ".text+21 label") << shown;
    EXPECT_EQ(assembly.symbol("s"), ".text+1e label") << shown;
  }
}

// Prefixes go in front of the instruction behind `l`, and so in front of everything that the source
// puts behind it: a label, a line row, the end of a call-frame advance, an explicit relocation and
// the field of a jump. Each keeps to the bytes that it was put with, as the LLVM readers tell.
TEST(BranchAlignment, WhatLiesBehindPaddingMovesWithTheBytes) {
  const std::string source =
      ".file 1 \"a.c\"\n.cfi_sections .debug_frame\n.cfi_startproc\n.loc 1 1\n.space 17; cld\n"
      "l: mov %eax, %ebx\nm: .loc 1 2\n.cfi_adjust_cfa_offset 4\n.reloc ., dir32, x\n.long 0\n"
      "mov (%ebp), %eax\njne x\n.cfi_endproc";
  const struct {
    Command options;
    int padding;  // in front of the instruction behind `l`
  } cases[] = {{{}, 0}, {{"-mbranches-within-32B-boundaries"}, 5}};
  for (const auto& c : cases) {
    const Assembly assembly = assemble_cleanly(source, c.options);
    const std::string shown = c.options.empty() ? "no padding" : c.options[0];
    const int behind = 0x14 + c.padding;  // `m`, where the `.long` begins
    EXPECT_EQ(assembly.symbol("l"), ".text+12 label") << shown;
    EXPECT_EQ(assembly.symbol("m"), util::format(".text+%x label", behind)) << shown;
    // The second row is the next instruction's, behind the `.long`.
    EXPECT_EQ(short_rows(assembly.file), (Lines{"17 1:1", std::to_string(behind + 4) + " 1:2",
                                                std::to_string(behind + 13) + " end"}))
        << shown;
    EXPECT_NE(dwarfdump(assembly.file, {"--debug-frame"})
                  .find(util::format("DW_CFA_advance_loc: %d\n", behind)),
              std::string::npos)
        << shown;
    EXPECT_EQ(assembly.relocations(),
              (Lines{util::format("%x dir32 x", behind), util::format("%x DISP32 x", behind + 9)}))
        << shown;
  }
}

}  // namespace
}  // namespace tests
