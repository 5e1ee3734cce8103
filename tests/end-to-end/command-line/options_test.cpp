/*
 * Runs the built assembler as a child process and checks its exit status, its messages and the
 * files it leaves. The first two tests pass tables of command lines to `expect_runs`, which gives
 * each a fresh scratch directory filled from `files_before` and then judges what became of
 * "a.out". The later tests set up their own files, and go through `sh` where a run needs a
 * redirection or a resource limit.
 */
#include <gmock/gmock.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The sources end in different ways: clean, with a warning, with an error and with a fatal error.
// "a.out" starts as "old" so that a replaced object can be told from an untouched one, and the
// file named "-" would show an output written under that name.
const std::map<std::string, std::string> files_before = {
    {"good.s", "nop\n"}, {"warn.s", ".warning \"w\"\n"},
    {"bad.s", ".err\n"}, {"fatal.s", ".abort\n"},
    {"a.out", "old"},    {"-", "dash"},
};

enum class Output { untouched, written, removed };

struct Case {
  Command arguments;
  int status;
  Output a_out;
  std::string err;
};

// The text may bring its own newline, as the one for -gdwarf-7 does; the message then ends in two.
std::string fatal(const std::string& text) {
  return "Assembler messages:\nFatal error: " + text + "\n";
}

// No command line may change any file but "a.out", or leave another one behind.
void expect_runs(std::initializer_list<Case> cases) {
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.arguments));
    const Scratch scratch;
    for (const auto& [name, contents] : files_before) scratch.write(name, contents);
    // No file is called "unread": the checks below use the status, the messages and the directory,
    // not a parsed object.
    const Assembly result = run_kel(scratch, test.arguments, "unread");
    EXPECT_EQ(result.status, test.status);
    EXPECT_EQ(result.err, test.err);

    const bool exists = scratch.exists("a.out");
    // Existence is tested first, so that a removed file is never read.
    EXPECT_EQ(!exists                          ? Output::removed
              : scratch.read("a.out") == "old" ? Output::untouched
                                               : Output::written,
              test.a_out);
    // Six files go in, so six must remain, or five once "a.out" is removed. As the loop below
    // proves that the other five are still there, a higher count means a stray file.
    EXPECT_EQ(scratch.files().size(), files_before.size() - (exists ? 0 : 1));
    for (const auto& [name, contents] : files_before) {
      EXPECT_TRUE(name == "a.out" || scratch.read(name) == contents) << name;
    }
  }
}

TEST(CommandLine, ABadOptionTouchesNoFile) {
  // The good source goes in front, so that only the option can be at fault, and so that a final
  // "-o" really lacks its argument instead of taking the source's name.
  const auto refused = [](Command arguments, const std::string& err) {
    arguments.insert(arguments.begin(), "good.s");
    return Case{arguments, 1, Output::untouched, err};
  };
  const std::string kel = kel_path();
  // Some rows fix an order or a limit. With "-o good.s -ax" the listing option is reported, not
  // the clash of output and input. 4294967296 is 2^32, one more than 32 bits hold. "./good.s"
  // shows that files are compared, not spellings.
  expect_runs({
      refused({"-K"}, kel + ": unrecognized option `-K'\n"),
      refused({"--bogus"}, kel + ": unrecognized option `--bogus'\n"),
      refused({"-o"}, kel + ": option requires an argument -- o\n"),
      refused({"--listing"}, kel + ": option `--listing' is ambiguous\n"),
      refused({"-ax"}, fatal("invalid listing option `x'")),
      refused({"-o", "good.s", "-ax"}, fatal("invalid listing option `x'")),
      refused({"-alt"}, fatal("invalid listing option `t'")),
      refused({"--defsym", "x"}, fatal("bad defsym; format is --defsym name=value")),
      refused({"--defsym", "x=12abc"}, fatal("bad defsym value `12abc'; it must be a number")),
      refused({"--defsym", "x="}, fatal("bad defsym value `'; it must be a number")),
      refused({"--defsym", "x=4294967296"},
              fatal("defsym value `4294967296' does not fit in 32 bits")),
      refused({"--gdwarf-cie-version", "2"}, fatal("Invalid --gdwarf-cie-version `2'")),
      refused({"-gdwarf-7"}, fatal("unknown DWARF option -gdwarf-7\n")),
      refused({"--compress-debug-sections=zlib"},
              fatal("--compress-debug-sections=zlib is unsupported")),
      refused({"--debug-prefix-map", "a"}, fatal("invalid argument 'a' to -fdebug-prefix-map")),
      refused({"--emulation=x"}, fatal("emulations not handled in this configuration")),
      refused({"-o", "./good.s"},
              fatal("The input 'good.s' and output './good.s' files are the same")),
      refused({"--", "a.out"}, fatal("The input 'a.out' and output 'a.out' files are the same")),
      refused({"-o", "-"},
              fatal("the object can't be written to standard output; name a file with -o")),
      refused({"-o", "no/x.o"}, fatal("can't create no/x.o: No such file or directory")),
  });
}

TEST(CommandLine, MessagesDecideTheStatusAndWhetherTheObjectSurvives) {
  const std::string warning = "warn.s: Assembler messages:\nwarn.s:1: Warning: w\n";
  const std::string as_error = "warn.s: Error: 1 warning, treating warnings as errors\n";
  const std::string error = "bad.s: Assembler messages:\nbad.s:1: Error: .err encountered\n";
  // Unlike a refused option, a run that fails here removes the old "a.out", unless -Z keeps the
  // object; the status is 1 even then, and .abort removes it in spite of -Z. Warnings that -W
  // silences are not fatal, and a later --warn also cancels --fatal-warnings. The "--MD d" rows
  // expect no file "d", which would raise the count in `expect_runs`.
  expect_runs({
      {{"good.s", "-J", "-w", "-X", "-nocpp", "--hash-size=x", "--reduce-memory-overheads"},
       0,
       Output::written,
       ""},
      {{"warn.s"}, 0, Output::written, warning},
      {{"warn.s", "--fatal-warnings", "-W"}, 0, Output::written, ""},
      {{"warn.s", "--no-warn", "--fatal-warnings", "--warn"}, 0, Output::written, warning},
      {{"warn.s", "--fatal-warnings"}, 1, Output::removed, warning + as_error},
      {{"warn.s", "--fatal-warnings", "-Z"},
       1,
       Output::written,
       warning + as_error + "0 errors, 1 warning, generating bad object file\n"},
      {{"bad.s", "--MD", "d"}, 1, Output::removed, error},
      {{"bad.s", "--MD", "d", "-Z"},
       1,
       Output::written,
       error + "1 error, 0 warnings, generating bad object file\n"},
      {{"fatal.s", "-Z"},
       1,
       Output::removed,
       "fatal.s: Assembler messages:\nfatal.s:1: Fatal error: .abort detected.  Abandoning "
       "ship.\n"},
      {{"none.s"},
       1,
       Output::removed,
       "Assembler messages:\nError: can't open none.s for reading: No such file or directory\n"},
      {{"good.s", "-mbig-obj"},
       1,
       Output::removed,
       fatal("selected target format 'pe-bigobj-i386' unknown")},
      {{"good.s", "-v", "--verbose"},
       0,
       Output::written,
       "Zem assembler version 1.0.0 (i386-pc-os2-pe) using Qiv version 1.0.0\n"},
      {{"--dump-config", "bad.s"},
       0,
       Output::untouched,
       "alias = i386-pc-os2-pe\ncanonical = i386-pc-os2-pe\ncpu-type = i386\nqiv-target = "
       "pe-i386\n"},
  });
}

TEST(CommandLine, StandardInputIsAnInputToo) {
  const Scratch scratch;
  scratch.write("x.s", "nop\n");
  // `sh -c` takes the argument after the script as $0, here the assembler's path.
  const RunResult result = scratch.run({"sh", "-c", "exec \"$0\" -o x.s < x.s", kel_path()});
  EXPECT_EQ(result.err, fatal("The input '{standard input}' and output 'x.s' files are the same"));
  // The source must survive, since the refusal has to come before the output is opened for
  // writing.
  EXPECT_EQ(scratch.read("x.s"), "nop\n");
}

TEST(CommandLine, AFullDiskLeavesNoObject) {
  const Scratch scratch;
  // One object is tiny and the other holds 100000 bytes of data, so a write error may surface as
  // late as the final flush or well before it.
  for (const char* source : {"nop\n", ".fill 100000, 1, 1\n"}) {
    scratch.write("x.s", source);
    const Assembly device = run_kel(scratch, {"x.s", "-o", "/dev/full"});
    EXPECT_EQ(device.status, 1);
    EXPECT_THAT(device.err, HasSubstr("No space left on device"));
  }
  // An ordinary file that cannot grow past a few blocks. The signal that the limit raises is not
  // how the run ends.
  scratch.write("a.out", "old");
  // "x.s" still holds the 100000-byte source from the loop, far more than eight blocks. Status 1,
  // not 128 plus a signal number, shows an ordinary exit.
  const RunResult limited = scratch.run({"sh", "-c", "ulimit -f 8; exec \"$0\" x.s", kel_path()});
  EXPECT_EQ(limited.status, 1);
  EXPECT_THAT(limited.err, HasSubstr("File too large"));
  // The old "a.out" must be gone too, not just the partial new one.
  EXPECT_EQ(scratch.files(), Lines{"x.s"});
}

// The sanitizers cannot start under a limit on the address space.
#ifndef KEL_SANITIZED
TEST(CommandLine, RunningOutOfMemoryLeavesNoObject) {
  const Scratch scratch;
  // The first source never ends, the second leaves a million conditionals open, and the third
  // makes two million expressions.
  for (const char* source : {".include \"/dev/zero\"\n",              // a source buffer
                             ".rept 1000000; .if 1; .endr\n",         // a standard container
                             ".rept 2000000; .long x+.; .endr\n"}) {  // an object stack
    scratch.write("x.s", source);
    // The limit is in KiB, about 60 MB. The output name has 28 characters, more than common
    // `std::string` implementations store without the heap, so copying it when memory has run out
    // would need an allocation.
    const RunResult result =
        scratch.run({"sh", "-c", "ulimit -v 60000; exec \"$0\" x.s -o an-object-with-a-long-name.o",
                     kel_path()});
    EXPECT_EQ(result.status, 1) << source;
    EXPECT_THAT(result.err, HasSubstr(": out of memory allocating ")) << source;
    EXPECT_EQ(scratch.files(), Lines{"x.s"}) << source;
  }
}
#endif

TEST(CommandLine, TakesArgumentsFromTheEnvironmentResponseFilesAndAfterTwoDashes) {
  const Scratch scratch;
  scratch.write("x.s", ".byte a, b, c, d; a = 9; .byte a; .word .kelversion.\n");
  scratch.write("-f.s", "ret\n");
  // Covers both spellings of the option's argument, CRLF line ends, and a quoted name with a
  // space.
  scratch.write("more", "--defsym a=2 --defsym=c=010\r\n-o 'my object'\r\n");
  // After "--", "-f.s" is a source and not an option. Standard input offers a nop, whose byte 90
  // must not appear, as sources are named.
  const Assembly result =
      run_kel(scratch, {"@more", "-defsym", "d=0", "--", "x.s", "-f.s"}, "my object",
              {.input = "nop\n", .environment = {"KELOPT= --defsym a=1\t--defsym  b=0x10 -o x.o"}});
  EXPECT_EQ(result.err, "");
  // `a` is 1 from KELOPT, not 2 from the response file, yet the response file's -o prevails over
  // KELOPT's. Then b is 0x10, c is octal 010 or 8, d is 0, and `a` is 9 once reassigned. The word
  // 10 27 is 0x2710, or 10000, and c3 is the ret of "-f.s".
  EXPECT_EQ(result.hex(), "01 10 08 00 09 10 27 c3");
}

// Every option that the help names is taken, and none that is refused is named.
TEST(CommandLine, HelpNamesWhatIsTakenAndNothingElse) {
  const Scratch scratch;
  const std::string help = scratch.run_tool({kel_path(), "--help"});
  for (const char* named : {"-march=CPU[+EXTENSION...]", "-O, -O2, -Os", "-v,--verbose",
                            "--dump-config", "-Zomf", "--32", "--hash-size=N", "--help"}) {
    EXPECT_THAT(help, HasSubstr(named));
  }
  // The spaces around -K make it match an entry of its own, not letters inside another option.
  for (const char* refused : {"-march=CPU[,", "zlib-gabi", "-mbig-obj", "  -K "}) {
    EXPECT_THAT(help, testing::Not(HasSubstr(refused)));
  }
  for (const char* option : {"-O", "-O2", "-Os", "-v", "--32", "--hash-size=9", "-J",
                             "-no-pad-sections", "-march=i686+sse2", "--compress-debug-sections"}) {
    EXPECT_EQ(assemble("nop", {option}).status, 0) << option;
  }
}

TEST(CommandLine, DescribesItself) {
  const Scratch scratch;
  const std::string help = scratch.run_tool({kel_path(), "--help"});
  EXPECT_THAT(help, StartsWith("Usage: " + kel_path() + " [option...] [asmfile...]\nOptions:\n"));
  // The whole --target-help text must stand inside the help, between these two lines, so the two
  // outputs have to change together.
  EXPECT_THAT(
      help, HasSubstr("read options from FILE\n" + scratch.run_tool({kel_path(), "--target-help"}) +
                      "\nReport bugs to "));
  EXPECT_THAT(scratch.run_tool({kel_path(), "--version"}), StartsWith("Zem assembler 1.0.0\n"));
  EXPECT_EQ(scratch.files(), Lines{});

  // Statistics are due after a fatal error as well as after a clean run.
  for (const char* source : {"nop", ".abort"}) {
    EXPECT_THAT(assemble(source, {"--statistics"}).err,
                testing::ContainsRegex("total time in assembly: [0-9]+\\.[0-9]{6}\n.*"
                                       "pseudo-op table hash statistics:\n\t[0-9]+ searches\n"));
  }
}

}  // namespace
}  // namespace tests
