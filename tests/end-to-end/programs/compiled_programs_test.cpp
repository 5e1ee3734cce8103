// Whole programs: a compiler's output is assembled, linked and run, and must do what the compiler's
// own object does.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/assemble.h"
#include "tests/support/compile.h"
#include "tests/support/emulator.h"

namespace tests {
namespace {

// Links the object with the runtime before it runs, so two objects passed through here differ in
// nothing but their own code.
Execution run_object(const std::string& object) {
  return run_image(link_image({object, runtime_object()}));
}

class StbLibrary : public testing::TestWithParam<std::string> {};

// The parameter names the library to compile, and the same name labels the test through the
// suite's lambda.
TEST_P(StbLibrary, AssemblesWithoutAMessage) {
  for (const char* level : {"-O0", "-O2"}) {
    const std::string text = compile_to_assembly(stb_source(GetParam()), {level});
    // The size floor keeps a near-empty output from passing as a clean assembly.
    EXPECT_GT(assemble_cleanly(text).bytes().size(), 1000U) << level;
  }
}

INSTANTIATE_TEST_SUITE_P(, StbLibrary, testing::ValuesIn(stb_units()),
                         [](const auto& unit) { return unit.param; });

TEST(Compiler, BothSyntaxesGiveTheSameCode) {
  const std::string source = stb_source("stb_image_write");
  std::string att_text = compile_to_assembly(source, {"-O2", "-msse4.2"});

  // In Intel syntax the compiler writes a lone index with a scale of 1 as a base.
  for (size_t at = 0; (at = att_text.find("(,%", at + 1)) != std::string::npos;) {
    // Searching from behind the comma tells the two forms apart. `(,%eax)` reaches `)` first and
    // loses its comma, giving `(%eax)`, while `(,%eax,4)` reaches the comma before the scale and
    // stays as it is.
    if (att_text[att_text.find_first_of(",)", at + 2)] == ')') att_text.erase(at + 1, 1);
  }
  const Assembly att = assemble_cleanly(att_text);
  const Assembly intel =
      assemble_cleanly(compile_to_assembly(source, {"-O2", "-msse4.2", "-masm=intel"}));
  EXPECT_TRUE(intel.bytes() == att.bytes());
  EXPECT_EQ(intel.relocations(), att.relocations());
}

class RandomProgram : public testing::TestWithParam<unsigned> {};

// The seeds take turns with the ways to compile and to assemble.
TEST_P(RandomProgram, GivesTheCompilersChecksum) {
  const std::pair<Command, Command> builds[] = {
      {{"-O0"}, {}},
      {{"-O2"}, {"-mbranches-within-32B-boundaries"}},
      {{"-O1", "-masm=intel"}, {"-Os"}},
      {{"-Os", "-march=pentium4"}, {"-O2", "-mlfence-after-load=yes", "-mlfence-before-ret=not"}},
  };
  // The range ends before 13, so seeds 1 to 12 give each of the four builds three programs: seeds
  // 1, 5 and 9 take the second, seeds 4, 8 and 12 the first.
  const auto& [flags, options] = builds[GetParam() % std::size(builds)];
  const std::string program = csmith_program(GetParam());
  const Assembly ours = assemble_cleanly(compile_to_assembly(program, flags), options);
  // Results are compared, not bytes, since options such as `-mlfence-after-load=yes` add
  // instructions that the compiler's own object lacks.
  EXPECT_EQ(run_object(ours.file).result, run_object(compile_to_object(program, flags)).result);
}

INSTANTIATE_TEST_SUITE_P(, RandomProgram, testing::Range(1U, 13U),
                         testing::PrintToStringParamName());

TEST(Compiler, CanBePointedAtKel) {
  const Scratch scratch;
  std::filesystem::create_directory(scratch.path("tools"));
  std::filesystem::create_symlink(kel_path(), scratch.path("tools/as"));

  // Only this assembler defines the symbol.
  scratch.write("sum.c", R"(
    int start(void) {
      int sum;
      __asm__(".ifdef .kelversion.\n movl $1000,%0\n .endif" : "=r"(sum));
      for (volatile int i = 1; i <= 10; ++i) sum += i;
      return sum;
    })");
  // `-fno-integrated-as` makes clang start a separate assembler, and `-B` has it look for one
  // named `as` in `tools`, where the link stands.
  scratch.run_tool(clang_command({"-fno-integrated-as", "-B", "tools", "-O2", "-c", "sum.c"}));
  // 1000 from the conditional `movl` plus 55, the sum of 1 to 10. Without the symbol the `movl` is
  // skipped and `sum` starts with no set value.
  EXPECT_EQ(run_object(scratch.read("sum.o")).result, 1055U);
}

TEST(Examples, HelloGreets) {
  const Execution run =
      run_object(assemble_cleanly(read_file(source_path("examples/hello.s"))).file);
  EXPECT_EQ(run.output, "Hello, world!\n");
  // The program returns the number of characters it wrote, 14 with the newline.
  EXPECT_EQ(run.result, run.output.size());
}

}  // namespace
}  // namespace tests
