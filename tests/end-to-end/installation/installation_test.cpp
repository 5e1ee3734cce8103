// What `cmake --install` leaves is all that a user of the program or of the library needs.

#include <gmock/gmock.h>

#include "tests/support/scratch.h"

namespace tests {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(Installation, TheExampleBuildsAgainstItAndReadsWhatTheInstalledAssemblerWrites) {
  const Scratch scratch;
  scratch.run_tool({"cmake", "--install", build_path(""), "--prefix", scratch.path("usr")});
  scratch.run_tool({"cmake", "-S", source_path("examples/list-symbols"), "-B", "example",
                    "-DCMAKE_PREFIX_PATH=" + scratch.path("usr")});
  scratch.run_tool({"cmake", "--build", "example"});

  scratch.run_tool({"usr/bin/kel", "--gdwarf-5", source_path("examples/hello.s"), "-o", "hello.o"});
  const std::string listing = scratch.run_tool({"example/list-symbols", "hello.o"});
  EXPECT_THAT(listing, HasSubstr("hello.o: pe-i386\n"));
  EXPECT_THAT(listing, HasSubstr("      16 bytes in .rdata\n"));
  EXPECT_THAT(listing, HasSubstr(" bytes in .debug_info\n"));
  EXPECT_THAT(listing, HasSubstr("00000000 t put_string\n"));
  EXPECT_THAT(listing, HasSubstr(" T _start\n"));
  // The sections' own symbols are left out.
  EXPECT_THAT(listing, Not(HasSubstr(" t .text\n")));
  EXPECT_THAT(listing, Not(HasSubstr(" N .debug_info\n")));
  EXPECT_EQ(scratch.run({"example/list-symbols", "usr/bin/kel"}).err,
            "usr/bin/kel: file format not recognized\n");

  EXPECT_THAT(scratch.read("usr/share/man/man1/kel.1"), testing::StartsWith(".TH KEL 1"));
  EXPECT_THAT(scratch.read("usr/share/doc/kel/reference.md"), HasSubstr("## Directives"));
}

}  // namespace
}  // namespace tests
