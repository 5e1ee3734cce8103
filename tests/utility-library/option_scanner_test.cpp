/*
 * Runs the three option scanners, for letters, for long options and for long options after a
 * single dash, over command lines and compares a compact trace of their results. scan_all calls
 * the chosen scanner until it reports the end, with the position and the current argument held in
 * option_scan. Messages go to stderr and are captured for each line. The POSIXLY_CORRECT variable
 * alters both order and wording, so each test sets or clears it first.
 */
#include "utility-library/option_scanner.h"

#include <gtest/gtest.h>

#include "utility-library/arguments.h"
#include "utility-library/format.h"

namespace util {
namespace {

int quiet_flag = 0;

// The names overlap on purpose: list is a prefix of three of them and thus ambiguous, while
// listing matches one exactly and wins over listing-width. The quiet entry has a flag pointer, so
// the scanner stores 7 there and returns 0.
const long_option long_options[] = {
    {"al", option_argument::optional, nullptr, 'A'},
    {"list-x", option_argument::none, nullptr, 'X'},
    {"listing-width", option_argument::required, nullptr, 'N'},
    {"listing", option_argument::none, nullptr, 'L'},
    {"quiet", option_argument::none, &quiet_flag, 7},
};

// Each result with its argument, then a bar and the arguments that are left.
std::string scan_all(int (*next)(option_scan&), const char* letters, const std::string& line) {
  // The word p stands in for the program name, which the messages begin with.
  ArgumentVector arguments = argv_build("p " + line);
  option_scan scan{.arguments = arguments, .option_string = letters, .long_options = long_options};
  std::string seen;
  for (int option = 0; (option = next(scan)) != option_end;) {
    // The results 0, for a stored flag, and 1, for an operand, show as digits; others are the
    // option's own character.
    seen += static_cast<char>(option <= option_operand ? '0' + option : option);
    seen += scan.option_arg != nullptr ? format("(%s) ", scan.option_arg) : " ";
  }
  seen += "|";
  // The scanner may have reordered the arguments, so the operands it passed over appear here too,
  // after the options.
  for (size_t i = scan.option_next_index; i < arguments.size(); ++i) seen += " " + arguments[i];
  return seen;
}

TEST(OptionScanner, ScansCommandLines) {
  // A leading - in the letters returns operands in place, + stops at the first one, and otherwise
  // they are moved to the end. So x -a y - -bz v -- -a leaves x y - v -a, where the last -a
  // follows -- and is an operand. With two colons an argument counts only when attached: -bq has
  // one, -b x has none. W; makes -W al=f act as --al=f.
  const struct {
    int (*next)(option_scan&);
    const char *letters, *line, *seen, *message = "";
  } cases[] = {
      {next_option, "-ab:", "x -a y -b z -- w", "1(x) a 1(y) b(z) | w"},
      {next_option, "ab:", "x -a y - -bz v -- -a", "a b(z) | x y - v -a"},
      {next_option, "+ab:", "x -a y", "| x -a y"},
      {next_option, "ab::", "-abq -b x", "a b(q) b | x"},
      {next_option, "a", "-a-", "a ? |", "p: invalid option -- -\n"},
      {next_option, "a:", "-a", "? |", "p: option requires an argument -- a\n"},
      {next_option, "+:a:", "-a", ": |", "p: option requires an argument -- a\n"},
      {next_option_long, "al", "-al --al=f --q", "a l A(f) 0 |"},
      {next_option_long_only, "-ax", "-al -ax -a", "A a x a |"},
      {next_option_long_only, "-a", "-listing --listing-w 3 -listing-=4 --list-",
       "L N(3) N(4) X |"},
      {next_option_long_only, "", "--list", "? |", "p: option `--list' is ambiguous\n"},
      {next_option_long_only, "", "--no=1", "? |", "p: unrecognized option `--no=1'\n"},
      {next_option_long_only, "", "-no", "? |", "p: unrecognized option `-no'\n"},
      {next_option_long_only, "", "--qu=1", "? |",
       "p: option `--quiet' doesn't allow an argument\n"},
      {next_option_long_only, "", "-qu=1", "? |", "p: option `-quiet' doesn't allow an argument\n"},
      {next_option_long_only, "", "-listing-w", "? |",
       "p: option `-listing-w' requires an argument\n"},
      {next_option_long, "W;", "-Wal=f -W listing-w 3 -Wother", "A(f) N(3) W(other) |"},
      {next_option_long, "W;", "-W list", "?(list) |", "p: option `-W list' is ambiguous\n"},
  };
  unsetenv("POSIXLY_CORRECT");
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(scan_all(c.next, c.letters, c.line), c.seen) << c.line;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.line;
  }
  // The abbreviation --q in the table above has set this.
  EXPECT_EQ(quiet_flag, 7);
}

TEST(OptionScanner, PosixlyCorrectStopsAtAnOperandAndChangesAMessage) {
  setenv("POSIXLY_CORRECT", "1", 1);
  testing::internal::CaptureStderr();
  // The unknown -z is reported, then x ends the scan, so the -a behind it is left unread. The
  // message says illegal where it otherwise says invalid.
  EXPECT_EQ(scan_all(next_option, "a", "-z x -a"), "? | x -a");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "p: illegal option -- z\n");
  unsetenv("POSIXLY_CORRECT");
}

}  // namespace
}  // namespace util
