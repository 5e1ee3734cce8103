/*
 * Checks splitting text into arguments, writing arguments so that they split back the same, and
 * expanding "@file" arguments, including the cases that end the process.
 */
#include "utility-library/arguments.h"

#include <gtest/gtest.h>

#include "tests/support/scratch.h"
#include "utility-library/files.h"

namespace util {
namespace {

// Expansion changes the vector in place; taking a copy lets the tests pass a braced list and
// compare the result.
ArgumentVector expanded(ArgumentVector arguments) {
  argv_expand_at_files(arguments);
  return arguments;
}

TEST(Arguments, QuotesAndBackslashes) {
  const std::pair<const char*, ArgumentVector> cases[] = {
      {R"( a "b c" d )", {"a", "b c", "d"}},
      {R"(a\ b 'x"y' "p\"q"r)", {"a b", "x\"y", "p\"qr"}},
      {"'' \"open end", {"", "open end"}},
      {"last\\", {"last"}},
      {" ", {""}},
  };
  for (const auto& [text, arguments] : cases) EXPECT_EQ(argv_build(text), arguments) << text;
}

TEST(Arguments, WhatIsWrittenReadsBack) {
  const tests::Scratch scratch;
  const ArgumentVector arguments{"a b", "", "q'\"\\", "two\nlines"};
  // The temporary stream is closed when this expression ends, so the read below sees everything
  // written.
  EXPECT_TRUE(argv_write(arguments, OwnedStream{fopen(scratch.path("f").c_str(), "w")}.get()));
  EXPECT_EQ(argv_build(scratch.read("f")), arguments);
}

TEST(Arguments, ResponseFiles) {
  const tests::Scratch scratch;
  const std::string inner = "@" + scratch.write("inner", "-a\r\n\"two\r\nlines\"\r\n");
  const std::string blank = "@" + scratch.write("blank", " \n\t\r\n");
  const std::string outer = "@" + scratch.write("outer", inner + " " + blank + " x");
  const std::string missing = "@" + scratch.path("missing");
  // The first argument stays as it is, even though it names a response file. The second gives
  // "-a", "two\nlines" without its carriage return, and "x"; the blank file adds nothing, and a
  // missing file leaves its argument unchanged.
  EXPECT_EQ(expanded({outer, outer, missing, blank, "z"}),
            (ArgumentVector{outer, "-a", "two\nlines", "x", missing, "z"}));

  // The file names itself, so expansion would go on without end if there were no limit.
  const std::string self = "@" + scratch.write("self", "@" + scratch.path("self"));
  EXPECT_EXIT(expanded({"p", self}), testing::ExitedWithCode(1),
              "^p: error: too many @-files encountered\n$");
  EXPECT_EXIT(expanded({"p", "@" + scratch.directory()}), testing::ExitedWithCode(1),
              "^p: error: @-file refers to a directory\n$");
}

}  // namespace
}  // namespace util
