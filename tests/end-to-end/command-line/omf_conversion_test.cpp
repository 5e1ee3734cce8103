// "-Zomf", with a script in the converter's place.

#include <gmock/gmock.h>

#include <filesystem>

#include "tests/support/assemble.h"

namespace tests {
namespace {

class OmfConversion : public testing::Test {
 protected:
  void install_converter(const std::string& commands) {
    std::filesystem::permissions(tools.write("emxomf.exe", "#!/bin/sh\n" + commands + "\n"),
                                 std::filesystem::perms::owner_all);
  }

  Assembly convert(std::string_view source, Command arguments = {}) {
    work.write("x.s", source);
    arguments.insert(arguments.end(), {"-Zomf", "x.s", "-o", "x; y.obj"});
    const Assembly result =
        run_kel(work, arguments, "x; y.obj",
                {.environment = {"PATH=" + tools.directory(), "TMPDIR=" + temporary.directory()}});
    EXPECT_EQ(temporary.files(), Lines{});
    return result;
  }

  Scratch work;
  Scratch tools;
  Scratch temporary;
};

TEST_F(OmfConversion, HandsTheFinishedObjectToTheConverter) {
  install_converter(R"(echo "$@"; [ "$1" = -s ] && shift; /bin/cp "$3" "$2")");
  const std::string operands = "-o x; y.obj " + temporary.directory() + "/";
  const Assembly result = convert("ret\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.hex(), "c3");
  EXPECT_THAT(result.out, testing::StartsWith(operands));
  EXPECT_THAT(convert("ret\n", {"-Zstrip"}).out, testing::StartsWith("-s " + operands));
}

TEST_F(OmfConversion, FailsWhenTheConverterIsMissingFailsOrDies) {
  EXPECT_EQ(convert("ret\n").messages(), "Fatal error: cannot run emxomf");
  for (const char* commands : {"exit 3", "kill -KILL $$"}) {
    install_converter(commands);
    const Assembly result = convert("ret\n");
    EXPECT_EQ(result.messages(), "Fatal error: emxomf failed");
    EXPECT_EQ(result.status, 1);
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

}  // namespace
}  // namespace tests
