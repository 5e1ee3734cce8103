// The README's road from source to a program, taken as it is written there: the shell blocks of its
// section "Use" run in turn, in a directory that has the examples, with kel on the PATH. What it
// says of the settings for Intel source holds too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/assemble.h"
#include "tests/support/emulator.h"
#include "tests/support/readme.h"
#include "tests/support/scratch.h"

namespace tests {
namespace {

TEST(Readme, ItsCommandsAssembleCompileAndLinkProgramsThatRun) {
  const Scratch scratch;
  std::filesystem::create_directory_symlink(source_path("examples"), scratch.path("examples"));
  std::filesystem::create_directory(scratch.path("bin"));
  std::filesystem::create_symlink(kel_path(), scratch.path("bin/kel"));
  std::string script;
  for (const std::string& block : readme_shell_blocks("## Use")) script += block;
  ASSERT_NE(script.find("lld-link"), std::string::npos) << script;
  scratch.write("road.sh", script);

  const RunResult road =
      scratch.run({"sh", "-e", "road.sh"},
                  {.environment = {"PATH=" + scratch.path("bin") + ":" + std::getenv("PATH")}});
  ASSERT_EQ(road.status, 0) << road.err;
  EXPECT_EQ(road.err, "");

  const Execution hello = run_image(scratch.read("hello.exe"));
  EXPECT_EQ(hello.output, "Hello, world!\n");
  EXPECT_EQ(hello.result, 14U);
  // Twice the sum of 1 to 10: C, through the rewritten `.refptr` entries, and Intel source.
  EXPECT_EQ(run_image(scratch.read("sum.exe")).result, 110U);
  // The same sum from C that clang compiles in one step, with kel as its assembler.
  EXPECT_EQ(run_image(scratch.read("doubled.exe")).result, 110U);
}

// What the README says of Intel source given only one of its two settings, or neither.
TEST(Readme, ItsAccountOfTheIntelSettingsHolds) {
  const std::string numbers = read_file(source_path("examples/numbers.s"));
  const struct {
    Command options;
    std::string source;
    std::string hex;  // of an object that is kept
    std::string messages;
  } cases[] = {
      {{}, numbers, "", "Error: invalid char '[' beginning operand 2 `[esp+4]'"},
      {{}, "mov eax, 1", "", "Error: too many memory references for `mov'"},
      // Not refused: a store of eax to address 1.
      {{"-mnaked-reg"}, "mov eax, 1", "a3 01 00 00 00", ""},
      {{"-msyntax=intel"}, "mov eax, 1", "", "Error: ambiguous operand size for `mov'"},
      {{"-msyntax=intel"}, "mov eax, [ebx]", "", "Error: too many memory references for `mov'"},
      {{"-msyntax=intel", "-mnaked-reg"}, "mov eax, 1", "b8 01 00 00 00", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.source.substr(0, 20));
    const Assembly result = assemble(test.source, test.options);
    EXPECT_EQ(result.messages().substr(0, result.messages().find('\n')), test.messages);
    EXPECT_EQ(result.status, test.messages.empty() ? 0 : 1);
    if (test.messages.empty()) {
      EXPECT_EQ(result.hex(), test.hex);
    }
  }
}

}  // namespace
}  // namespace tests
