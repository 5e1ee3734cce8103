// The object, the listing and the dependency file replace the old files only at the end of a run
// that keeps them. No output may replace an input or another output.

#include <gmock/gmock.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

using testing::HasSubstr;

const std::map<std::string, std::string> files_before = {
    {"a.s", "nop\n"},   {"top.s", ".include \"inc.s\"\n.incbin \"data.bin\"\n"},
    {"inc.s", "ret\n"}, {"data.bin", "\x90"},
    {"c.o", "old"},
};

Lines names_before() {
  Lines names;
  for (const auto& [name, contents] : files_before) names.push_back(name);
  return names;
}

TEST(OutputFiles, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  const auto same_as_input = [](const std::string& input, const std::string& output) {
    return "The input '" + input + "' and output '" + output + "' files are the same";
  };
  const struct {
    Command arguments;
    std::string message;
  } cases[] = {
      {{"-al=a.s", "a.s"}, same_as_input("a.s", "a.s")},
      {{"-aln=./a.s", "a.s"}, same_as_input("a.s", "./a.s")},
      {{"--MD", "a.s", "a.s"}, same_as_input("a.s", "a.s")},
      {{"--MD", "c.o", "-o", "c.o", "a.s"}, "The outputs 'c.o' and 'c.o' are the same file"},
      {{"-al=new.o", "-o", "./new.o", "a.s"},
       "The outputs './new.o' and 'new.o' are the same file"},
      // The source was meant to follow "--MD"; standard input is that file.
      {{"--MD", "a.s", "-o", "d.o"}, same_as_input("{standard input}", "a.s")},
      // Files that only the source names.
      {{"top.s", "-o", "inc.s"}, same_as_input("inc.s", "inc.s")},
      {{"top.s", "-o", "./data.bin"}, same_as_input("data.bin", "./data.bin")},
      {{"top.s", "-al=inc.s"}, same_as_input("inc.s", "inc.s")},
      {{"top.s", "--MD", "data.bin"}, same_as_input("data.bin", "data.bin")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.arguments));
    const Scratch scratch;
    for (const auto& [name, contents] : files_before) scratch.write(name, contents);
    Command command{"sh", "-c", "exec \"$@\" < a.s", "sh", kel_path()};
    command.insert(command.end(), test.arguments.begin(), test.arguments.end());
    const RunResult result = scratch.run(command);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("Fatal error: " + test.message + "\n"));
    EXPECT_EQ(scratch.files(), names_before());
    for (const auto& [name, contents] : files_before) EXPECT_EQ(scratch.read(name), contents);
  }
}

}  // namespace
}  // namespace tests
