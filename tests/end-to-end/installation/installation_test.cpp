// What `cmake --install` leaves is all that a user of the program or of the library needs, and the
// README's road to it without `./dev` is taken as it is written there.

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/readme.h"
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

// The road builds a tree of its own, with its own flags, so one tree of ours runs it: the others
// would build the whole project again for nothing.
#if !defined(KEL_SANITIZED) && !defined(KEL_PORTABLE_KERNELS)
// The command builds the sources of its own folder, which here holds links to ours, so its tree and
// its `~/.local` are the scratch directory's. A `make` that fails, under both its names, stands
// first on the PATH: a minimal system has none, and the road must not need it.
TEST(Installation, TheReadmesPlainRoadBuildsAndInstallsWithoutMake) {
  const std::string road = readme_shell_block("## Start", "cmake ");
  ASSERT_NE(road, "");
  const Scratch scratch;
  for (const auto& entry : std::filesystem::directory_iterator(source_path(""))) {
    const std::string name = entry.path().filename();
    if (name != "build" && name != ".git") {
      std::filesystem::create_symlink(entry.path(), scratch.path(name));
    }
  }
  for (const std::string make : {"make", "gmake"}) {
    scratch.write("bin/" + make, "#!/bin/sh\necho make was run >&2\nexit 1\n");
    std::filesystem::permissions(scratch.path("bin/" + make), std::filesystem::perms::owner_all);
  }
  scratch.write("road.sh", road);

  const RunResult built =
      scratch.run({"sh", "-e", "road.sh"},
                  {.environment = {"HOME=" + scratch.path("home"),
                                   "PATH=" + scratch.path("bin") + ":" + std::getenv("PATH"),
                                   "CMAKE_BUILD_PARALLEL_LEVEL=3"}});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_THAT(built.err, Not(HasSubstr("make was run")));
  scratch.run_tool({"home/.local/bin/kel", "examples/hello.s", "-o", "hello.o"});
  EXPECT_THAT(scratch.read("hello.o"), testing::StartsWith("\x4c\x01"));
  EXPECT_THAT(scratch.read("home/.local/share/man/man1/kel.1"), testing::StartsWith(".TH KEL 1"));
}
#endif

}  // namespace
}  // namespace tests
