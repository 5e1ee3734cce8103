// The README's road from source to a program, taken as it is written there: the shell blocks of its
// section "Use" run in turn, in a directory that has the examples, with kel on the PATH.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/assemble.h"
#include "tests/support/emulator.h"
#include "tests/support/scratch.h"

namespace tests {
namespace {

// The text of each "```sh" block from the heading to the next one of its level.
std::string shell_blocks(const std::string& markdown, std::string_view heading) {
  const size_t start = markdown.find("\n" + std::string(heading) + "\n");
  if (start == std::string::npos) return {};
  const size_t end = markdown.find("\n## ", start + 1);
  const std::string section = markdown.substr(start, end - start);

  std::string script;
  constexpr std::string_view opening = "\n```sh\n";
  for (size_t at = section.find(opening); at != std::string::npos; at = section.find(opening, at)) {
    at += opening.size();
    const size_t closing = section.find("\n```", at);
    script += section.substr(at, closing - at + 1);
  }
  return script;
}

TEST(Readme, ItsCommandsAssembleCompileAndLinkProgramsThatRun) {
  const Scratch scratch;
  std::filesystem::create_directory_symlink(source_path("examples"), scratch.path("examples"));
  std::filesystem::create_directory(scratch.path("bin"));
  std::filesystem::create_symlink(kel_path(), scratch.path("bin/kel"));
  const std::string script = shell_blocks(read_file(source_path("README.md")), "## Use");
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
}

}  // namespace
}  // namespace tests
