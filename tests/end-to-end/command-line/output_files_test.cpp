// The object, the listing and the dependency file replace the old files only at the end of a run
// that keeps them. No output may replace an input or another output, and an interrupt leaves
// neither a part of one nor a temporary file.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>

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

// What an output replaces is the file that its name leads to: a link stays a link, and a device
// is written, not replaced.
TEST(OutputFiles, AnOutputThroughALinkReplacesTheFileThatItLeadsTo) {
  const Scratch scratch;
  scratch.write("a.s", "nop\n");
  scratch.write("real.o", "old");
  ASSERT_EQ(symlink("real.o", scratch.path("link.o").c_str()), 0);
  ASSERT_EQ(scratch.run({kel_path(), "a.s", "-o", "link.o"}).status, 0);
  struct stat link {};
  ASSERT_EQ(lstat(scratch.path("link.o").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(scratch.read("real.o").substr(0, 2), "\x4c\x01");  // the machine field of i386
  EXPECT_EQ(scratch.files(), (Lines{"a.s", "link.o", "real.o"}));

  EXPECT_EQ(scratch.run({kel_path(), "a.s", "-o", "/dev/null", "-al=/dev/null"}).status, 0);
  struct stat null_device {};
  ASSERT_EQ(stat("/dev/null", &null_device), 0);
  EXPECT_TRUE(S_ISCHR(null_device.st_mode));
}

bool has_temporary_file(const Scratch& scratch) {
  const Lines names = scratch.files();
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return name.starts_with(".kel"); });
}

// A link that leads nowhere yet makes the file that it leads to; a run that fails removes that
// file, stale now, and leaves the link.
TEST(OutputFiles, ALinkThatLeadsNowhereMakesItsTarget) {
  const Scratch scratch;
  scratch.write("a.s", "nop\n");
  scratch.write("bad.s", "bad bad\n");
  ASSERT_EQ(symlink("real.o", scratch.path("link.o").c_str()), 0);
  ASSERT_EQ(scratch.run({kel_path(), "a.s", "-o", "link.o"}).status, 0);
  EXPECT_EQ(read_object(scratch.read("real.o")).hex(), "90");
  EXPECT_EQ(scratch.run({kel_path(), "bad.s", "-o", "link.o"}).status, 1);
  EXPECT_EQ(scratch.files(), (Lines{"a.s", "bad.s", "link.o"}));
  struct stat link {};
  ASSERT_EQ(lstat(scratch.path("link.o").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));

  // Nor does a run that fails remove a link to a device, such as /dev/stdout.
  ASSERT_EQ(symlink("/dev/null", scratch.path("null.o").c_str()), 0);
  EXPECT_EQ(scratch.run({kel_path(), "bad.s", "-o", "null.o"}).status, 1);
  ASSERT_EQ(lstat(scratch.path("null.o").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

mode_t permissions_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A private file stays private, and one that is read-only stays so.
TEST(OutputFiles, AReplacedFileKeepsItsPermissions) {
  const Scratch scratch;
  scratch.write("a.s", "nop\n");
  for (const mode_t permissions : {0600, 0755, 0444, 0640}) {
    SCOPED_TRACE(testing::Message() << std::oct << permissions);
    const Lines outputs = {"a.o", "a.lst", "a.d"};
    for (const std::string& name : outputs) {
      scratch.write(name, "old");
      ASSERT_EQ(chmod(scratch.path(name).c_str(), permissions), 0);
    }
    ASSERT_EQ(scratch.run({kel_path(), "a.s", "-o", "a.o", "-al=a.lst", "--MD", "a.d"}).status, 0);
    for (const std::string& name : outputs) {
      EXPECT_EQ(permissions_of(scratch.path(name)), permissions) << name;
      EXPECT_NE(scratch.read(name), "old") << name;
    }
  }
}

// An existing file that a new one cannot replace is written in place, as long as it may be
// written: in a directory that the user cannot write, and another's file in a directory where
// everyone may. Nothing is left behind.
TEST(OutputFiles, AFileThatCannotBeReplacedIsWrittenInPlace) {
  const Scratch scratch;
  ASSERT_EQ(chmod(scratch.directory().c_str(), 0755), 0);
  scratch.write("a.s", "nop\n");
  const struct {
    std::string directory;
    mode_t directory_permissions, file_permissions;
    int status;
    std::string message;
  } cases[] = {
      {"closed", 0555, 0666, 0, ""},
      {"closed-read-only", 0555, 0444, 1, "can't create closed-read-only/x.o: Permission denied"},
      {"shared", 01777, 0666, 0, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.directory);
    if (test.directory == "shared" && geteuid() != 0) {
      std::cerr << "the file of another user needs the superuser; not tried\n";
      continue;
    }
    const std::string object = test.directory + "/x.o";
    const std::string listing = test.directory + "/x.lst";
    for (const std::string& name : {object, listing}) {
      scratch.write(name, "old");
      ASSERT_EQ(chmod(scratch.path(name).c_str(), test.file_permissions), 0);
    }
    ASSERT_EQ(chmod(scratch.path(test.directory).c_str(), test.directory_permissions), 0);
    const auto command = as_ordinary_user({kel_path(), "a.s", "-o", object, "-al=" + listing});
    if (!command) GTEST_SKIP() << "nobody may run the assembler where it was built";
    const RunResult result =
        scratch.run(*command, {.environment = {"TMPDIR=" + scratch.directory()}});
    EXPECT_EQ(result.status, test.status) << result.err;
    if (test.status == 0) {
      EXPECT_EQ(read_object(scratch.read(object)).hex(), "90");
      EXPECT_THAT(scratch.read(listing), HasSubstr("\tnop\n"));
      EXPECT_EQ(permissions_of(scratch.path(object)), test.file_permissions);
    } else {
      EXPECT_THAT(result.err, HasSubstr("Fatal error: " + test.message + "\n"));
      EXPECT_EQ(scratch.read(listing), "old");
    }
    ASSERT_EQ(chmod(scratch.path(test.directory).c_str(), 0755), 0);
    EXPECT_EQ(split_lines(scratch.run_tool({"ls", "-A", test.directory})), (Lines{"x.lst", "x.o"}));
    EXPECT_FALSE(has_temporary_file(scratch));
  }
}

// A file system that fills up, mounted for the test where that is allowed.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& directory) : directory_(directory) {
    mounted_ = mkdir(directory.c_str(), 0755) == 0 &&
               mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount(directory_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string directory_;
  bool mounted_ = false;
};

// The temporary file that is written is no concern of the user's: a message names the output.
TEST(OutputFiles, AFailureToWriteNamesTheOutput) {
  const Scratch scratch;
  std::string sections;
  for (int section = 0; section < 66'000; ++section)
    sections += ".section s" + std::to_string(section) + "\n";
  scratch.write("sections.s", sections);
  const RunResult crowded = scratch.run({kel_path(), "sections.s", "-o", "x.o"});
  EXPECT_EQ(crowded.status, 1);
  EXPECT_THAT(crowded.err, HasSubstr(": x.o: too many sections (66004)\n"));

  const SmallFileSystem small{scratch.path("small")};
  if (!small.mounted()) GTEST_SKIP() << "a small file system cannot be mounted here";
  scratch.write("big.s", ".rept 100000\nnop\n.endr\n");
  const RunResult full = scratch.run({kel_path(), "big.s", "-o", "small/x.o"});
  EXPECT_EQ(full.status, 1);
  EXPECT_THAT(full.err, HasSubstr("Fatal error: can't write 65536 bytes to section .text of "
                                  "small/x.o: 'No space left on device'\n"));
  EXPECT_EQ(split_lines(scratch.run_tool({"ls", "-A", "small"})), Lines{});
}

// Waits until the other end of the FIFO is open, and returns ours.
int open_for_writing_when_read(const std::string& path) {
  int descriptor = -1;
  wait_until([&] {
    descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    return descriptor >= 0 || errno != ENXIO;
  });
  return descriptor;
}

// Returns ours once the other end has written to it.
int open_when_written(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  pollfd waiting{.fd = descriptor, .events = POLLIN};
  const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(longest_wait);
  if (descriptor < 0 || poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return -1;
  return descriptor;
}

// The signal comes while the source is read, or while the listing is written, which is before
// the object is.
TEST(OutputFiles, AnInterruptLeavesTheOldFilesAndNoTemporaryOne) {
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const bool while_reading : {true, false}) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << (while_reading ? " reading" : ""));
      const Scratch scratch;
      const Lines old_files = {"x.d", "x.lst", "x.o"};
      for (const std::string& name : old_files) scratch.write(name, "old");
      std::string lines;
      for (int line = 0; line < 5000; ++line) lines += "nop\n";
      scratch.write("x.s", lines);
      const std::string fifo = scratch.path("fifo");
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

      const std::string listing = while_reading ? "-al=x.lst" : "-al=fifo";
      StartedProcess kel{
          {kel_path(), while_reading ? "fifo" : "x.s", "-o", "x.o", listing, "--MD", "x.d"},
          {.directory = scratch.directory()}};
      const int descriptor =
          while_reading ? open_for_writing_when_read(fifo) : open_when_written(fifo);
      ASSERT_GE(descriptor, 0);
      if (while_reading) {
        ASSERT_EQ(write(descriptor, "nop\n", 4), 4);
      }
      kel.send(signal);
      EXPECT_EQ(kel.finish().status, 128 + signal);
      close(descriptor);

      EXPECT_EQ(scratch.files(), (Lines{"fifo", "x.d", "x.lst", "x.o", "x.s"}));
      for (const std::string& name : old_files) EXPECT_EQ(scratch.read(name), "old") << name;
    }
  }
}

// Reads the FIFO to its end, once a writer has opened it.
std::string read_fifo(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return "";
  std::string bytes;
  char block[4096];
  for (ssize_t count; (count = read(descriptor, block, sizeof block)) > 0;)
    bytes.append(block, count);
  close(descriptor);
  return bytes;
}

// The object is written with seeks, which a pipe does not allow: it reaches one whole, at the end,
// through standard output or as a named pipe.
TEST(OutputFiles, AnObjectGoesWholeThroughAPipe) {
  const Scratch scratch;
  scratch.write("a.s", "start: movl $start, %eax\ncall start\n.data\n.long start\n");
  ASSERT_EQ(scratch.run({kel_path(), "a.s", "-o", "a.o"}).status, 0);
  const std::string expected = scratch.read("a.o");

  const RunResult piped =
      scratch.run({"sh", "-c", "\"$0\" a.s -o /dev/stdout | cat >piped.o", kel_path()});
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(scratch.read("piped.o"), expected);

  const std::string fifo = scratch.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  StartedProcess kel{{kel_path(), "a.s", "-o", "fifo"}, {.directory = scratch.directory()}};
  EXPECT_EQ(read_fifo(fifo), expected);
  const RunResult named = kel.finish();
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(scratch.files(), (Lines{"a.o", "a.s", "fifo", "piped.o"}));
}

// An interrupt may come between two replacements. The object goes last, so that a build tool
// never sees a new object beside an old listing or dependency file: here the object waits for the
// reader of its pipe while the other two are new already.
TEST(OutputFiles, TheObjectReplacesItsFileAfterTheOthers) {
  const Scratch scratch;
  scratch.write("x.s", "nop\n");
  scratch.write("x.lst", "old");
  scratch.write("x.d", "old");
  const std::string fifo = scratch.path("x.o");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  StartedProcess kel{{kel_path(), "x.s", "-o", "x.o", "-al=x.lst", "--MD", "x.d"},
                     {.directory = scratch.directory()}};
  EXPECT_TRUE(wait_until([&] { return scratch.read("x.d") != "old"; }));
  EXPECT_THAT(scratch.read("x.d"), HasSubstr("x.o: x.s"));
  EXPECT_THAT(scratch.read("x.lst"), HasSubstr("\tnop\n"));
  EXPECT_EQ(read_object(read_fifo(fifo)).hex(), "90");
  EXPECT_EQ(kel.finish().status, 0);
}

// A caller that signals its child and then the whole process group, as a time limit does, sends
// the signal twice. The second must not end the process before the first has removed the
// temporary files. The race is narrow, so it is run many times.
TEST(OutputFiles, AnInterruptSentTwiceLeavesNoTemporaryFile) {
  constexpr int runs = 40;
  const Scratch scratch;
  scratch.write("x.s", ".rept 100000000\nnop\n.endr\n");
  scratch.write("x.o", "old");
  for (int run = 0; run < runs && !testing::Test::HasFailure(); ++run) {
    StartedProcess kel{{kel_path(), "x.s", "-o", "x.o", "-al=x.lst"},
                       {.directory = scratch.directory()}};
    ASSERT_TRUE(wait_until([&] { return has_temporary_file(scratch); })) << "run " << run;
    kel.send(SIGTERM);
    kel.send(SIGTERM);
    EXPECT_EQ(kel.finish().status, 128 + SIGTERM);
    EXPECT_EQ(scratch.files(), (Lines{"x.o", "x.s"})) << "run " << run;
    EXPECT_EQ(scratch.read("x.o"), "old");
  }
}

// Any signal that ends the process, from a user, a time limit, a timer or a profiler.
TEST(OutputFiles, EverySignalThatEndsTheRunLeavesNoTemporaryFile) {
  const Scratch scratch;
  scratch.write("x.s", ".rept 100000000\nnop\n.endr\n");
  scratch.write("x.o", "old");
  for (const int signal : {SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGSYS,
                           SIGTRAP, SIGPWR, SIGHUP, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signal));
    StartedProcess kel{{kel_path(), "x.s", "-o", "x.o", "-al=x.lst"},
                       {.directory = scratch.directory()}};
    ASSERT_TRUE(wait_until([&] { return has_temporary_file(scratch); }));
    kel.send(signal);
    EXPECT_EQ(kel.finish().status, 128 + signal);
    EXPECT_FALSE(has_temporary_file(scratch));
    EXPECT_EQ(scratch.read("x.o"), "old");
  }
}

TEST(OutputFiles, AClosedStandardStreamIsNotTakenForAFile) {
  const Scratch scratch;
  scratch.write("x.s", "ret\n");
  const RunResult result = scratch.run({"sh", "-c", "exec \"$0\" -al x.s -o x.o >&-", kel_path()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_object(scratch.read("x.o")).hex(), "c3");
  EXPECT_EQ(scratch.files(), (Lines{"x.o", "x.s"}));
}

}  // namespace
}  // namespace tests
