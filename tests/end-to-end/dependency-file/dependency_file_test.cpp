// The make rule of --MD.

#include <gtest/gtest.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

std::string rule_for(const std::string& source, const std::vector<std::string>& files = {}) {
  const Scratch scratch;
  for (const std::string& name : files) scratch.write(name, "nop\n");
  EXPECT_EQ(assemble(scratch, source, {"--MD", "rule"}).err, "");
  return scratch.read("rule");
}

// D\X is d/x in another spelling and the second a.inc repeats the first, so neither adds an entry.
TEST(DependencyFile, NamesEachFileOnceNewestFirst) {
  EXPECT_EQ(
      rule_for(R"(.include "a.inc"; .incbin "d/x"; .include "a.inc"; .file "D\\X"; .file "c.c")",
               {"a.inc", "d/x"}),
      "test.o: c.c d/x a.inc test.s\n");
}

// Two files that both exist stay apart though their names differ in case alone. With just a.inc on
// the disk, A.INC is taken for it and the existing spelling is listed.
TEST(DependencyFile, TellsFilesApartAsTheDiskDoes) {
  EXPECT_EQ(rule_for(R"(.include "a.inc"; .include "A.INC")", {"a.inc", "A.INC"}),
            "test.o: A.INC a.inc test.s\n");
  EXPECT_EQ(rule_for(R"(.file "A.INC"; .include "a.inc")", {"a.inc"}), "test.o: a.inc test.s\n");
}

// A blank gets a backslash, and a backslash right before a blank is doubled, even where that blank
// is the separator behind the name. A dollar is doubled and # gets a backslash.
TEST(DependencyFile, QuotesAndWraps) {
  EXPECT_EQ(rule_for(R"(.file "end\\"; .file "cost$.s"; .file "a\\ b"; .file "my file")"),
            R"(test.o: my\ file a\\\ b cost$$.s end\\ test.s)"
            "\n");
  EXPECT_EQ(rule_for(R"(.file "ha#sh.s"; .file "#")"), R"(test.o: \# ha\#sh.s test.s)"
                                                       "\n");
  // "test.o: " and 62 characters make 70, which still fit on the first line; one more moves the
  // name to the next.
  const std::string fits(62, 'a');
  EXPECT_EQ(rule_for(".file \"" + fits + "\""), "test.o: " + fits + " \\\n test.s\n");
  EXPECT_EQ(rule_for(".file \"" + fits + "b\""), "test.o: \\\n " + fits + "b test.s\n");
}

TEST(DependencyFile, IsNotWrittenAfterErrorsAndReportsItsOwn) {
  const Scratch scratch;
  EXPECT_EQ(assemble(scratch, ".err", {"--MD", "rule"}).status, 1);
  EXPECT_FALSE(scratch.exists("rule"));
  // Failing to open the rule is a mere warning, unlike the failures below.
  EXPECT_EQ(assemble("nop", {"--MD", "no/rule"}).messages(),
            "Warning: can't open `no/rule' for writing");
  // Make reads no name with a newline in it, however it is written.
  const Assembly newline = assemble(scratch, R"(.file "new\nline")", {"--MD", "rule"});
  EXPECT_EQ(newline.messages(),
            "Error: a file name that holds a newline can't be written to `rule'");
  EXPECT_EQ(newline.status, 1);
  EXPECT_FALSE(scratch.exists("rule"));
  // A rule that is cut short is an error, and the object is not kept either.
  for (const std::string& name : {std::string{"short"}, std::string(20000, 'a')}) {
    // /dev/full refuses what is written to it. The long name may overflow a stream's buffer and
    // fail before the close, yet the message must be the same.
    const Assembly result = assemble(".file \"" + name + "\"", {"--MD", "/dev/full"});
    EXPECT_EQ(result.messages(), "Error: can't close `/dev/full'");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(result.has_object);
  }
}

TEST(DependencyFile, AndTheListingNameTheConvertedObject) {
  const Scratch scratch;
  scratch.write("test.s", "nop\n");
  // This script takes the converter's place and writes to its second argument. PATH holds the
  // scratch directory alone, so the script gets by with what the shell has built in.
  scratch.write("emxomf.exe", "#!/bin/sh\necho omf > \"$2\"\n");
  scratch.run_tool({"chmod", "+x", "emxomf.exe"});
  const RunResult result =
      scratch.run({kel_path(), "-Zomf", "--MD", "rule", "-ag", "-o", "test.obj", "test.s"},
                  {.environment = {"PATH=" + scratch.directory()}});
  ASSERT_EQ(result.err, "");
  EXPECT_EQ(scratch.read("rule"), "test.obj: test.s\n");
  EXPECT_PRED_FORMAT2(testing::IsSubstring, "output file   \t: test.obj\n", result.out);
}

TEST(DependencyFile, MakeRebuildsWhenAnIncludedFileChanges) {
  const Scratch scratch;
  scratch.write("test.s", ".include \"my $part.inc\"\n");
  // The Makefile gives test.o no prerequisites, so make learns of this file from test.d, and the
  // blank and the dollar must survive the quoting.
  scratch.write("my $part.inc", "nop\n");
  scratch.write("Makefile",
                "test.o:\n\t" + kel_path() + " --MD test.d -o test.o test.s\n-include test.d\n");
  scratch.run_tool({"touch", "-d", "2 hours ago", "test.s", "my $part.inc"});
  scratch.run_tool({"make"});
  // An hour ago lies between the age of the sources and now, so the object is up to date here and
  // the include written next is newer, however coarse the file times are.
  scratch.run_tool({"touch", "-d", "1 hour ago", "test.o"});
  EXPECT_EQ(scratch.run({"make", "-q"}).status, 0);

  scratch.write("my $part.inc", "ret\n");
  scratch.run_tool({"make"});
  EXPECT_EQ(read_object(scratch.read("test.o")).hex(), "c3");
}

}  // namespace
}  // namespace tests
