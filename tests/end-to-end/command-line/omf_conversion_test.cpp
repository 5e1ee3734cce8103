// "-Zomf", with a script in the converter's place.

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>

#include "tests/support/assemble.h"

namespace tests {
namespace {

constexpr char output[] = "x; y.obj";

class OmfConversion : public testing::Test {
 protected:
  void install_converter(const std::string& commands) {
    std::filesystem::permissions(tools.write("emxomf.exe", "#!/bin/sh\n" + commands + "\n"),
                                 std::filesystem::perms::owner_all);
  }

  RunOptions options() const {
    return {.environment = {"PATH=" + tools.directory(), "TMPDIR=" + temporary.directory()}};
  }

  Command command(std::string_view source, Command arguments = {}) {
    work.write("x.s", source);
    arguments.insert(arguments.end(), {"-Zomf", "x.s", "-o", output});
    return arguments;
  }

  Assembly convert(std::string_view source, Command arguments = {}) {
    const Assembly result = run_kel(work, command(source, std::move(arguments)), output, options());
    EXPECT_EQ(temporary.files(), Lines{});
    return result;
  }

  Scratch work;
  Scratch tools;
  Scratch temporary;
};

TEST_F(OmfConversion, HandsTheFinishedObjectToTheConverter) {
  install_converter(R"(echo "$@"; [ "$1" = -s ] && shift; /bin/cp "$3" "$2")");
  // The converter writes beside the requested file, and reads from the temporary directory.
  const std::string operands =
      "-o \\.kel[A-Za-z0-9]{6} " + temporary.directory() + "/kel[A-Za-z0-9]{6}\n";
  const Assembly result = convert("ret\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.hex(), "c3");
  EXPECT_THAT(result.out, testing::MatchesRegex(operands));
  EXPECT_THAT(convert("ret\n", {"-Zstrip"}).out, testing::MatchesRegex("-s " + operands));
  EXPECT_EQ(work.files(), (Lines{"x.s", output}));
}

// No failure may leave the old object, or a part of a new one.
TEST_F(OmfConversion, FailsWhenTheConverterIsMissingFailsOrDies) {
  const struct {
    const char* commands;
    std::string message;
  } cases[] = {
      {nullptr, "Fatal error: cannot run emxomf"},
      {"exit 3", "Fatal error: emxomf failed"},
      {"echo part > \"$2\"; kill -KILL $$", "Fatal error: emxomf failed"},
      {"exit 0", "Fatal error: emxomf wrote nothing to x; y.obj"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.message);
    if (test.commands != nullptr) install_converter(test.commands);
    work.write(output, "old");
    const Assembly result = convert("ret\n");
    EXPECT_EQ(result.messages(), test.message);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(work.files(), Lines{"x.s"});
  }
}

TEST_F(OmfConversion, IsNotTriedAfterErrors) {
  install_converter("echo ran");
  for (const char* source : {".err\n", ".abort\n"}) {
    const Assembly result = convert(source);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(work.files(), Lines{"x.s"});
  }
}

TEST_F(OmfConversion, FailsWhenNoTemporaryFileCanBeMade) {
  // A directory that can be reached, in which no name can be made that the system would take.
  constexpr size_t shortest_refused = 4086;  // with "/kel" and six characters, past the limit
  constexpr size_t component = 200;
  std::string directory = temporary.directory();
  while (directory.size() < shortest_refused) {
    directory += '/' + std::string(std::min(component, shortest_refused - directory.size()), 'd');
  }
  std::filesystem::create_directories(directory);
  install_converter("exit 0");
  RunOptions environment = options();
  environment.environment.back() = "TMPDIR=" + directory;
  const Assembly result = run_kel(work, command("ret\n"), output, environment);
  EXPECT_EQ(result.messages(),
            "Fatal error: Cannot create temporary file in " + directory + "/: File name too long");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(work.files(), Lines{"x.s"});
}

TEST_F(OmfConversion, AnInterruptWhileTheConverterRunsLeavesTheOldObject) {
  install_converter("/bin/cp \"$3\" \"$2\"; : > \"$0.started\"; exec /bin/sleep 60");
  work.write(output, "old");
  RunOptions in_work = options();
  in_work.directory = work.directory();
  StartedProcess kel{[&] {
                       Command words = command("ret\n");
                       words.insert(words.begin(), kel_path());
                       return words;
                     }(),
                     in_work};
  ASSERT_TRUE(wait_until([&] { return tools.exists("emxomf.exe.started"); }));
  kel.send(SIGTERM);
  EXPECT_EQ(kel.finish().status, 128 + SIGTERM);
  EXPECT_EQ(temporary.files(), Lines{});
  EXPECT_EQ(work.files(), (Lines{"x.s", output}));
  EXPECT_EQ(work.read(output), "old");
}

}  // namespace
}  // namespace tests
