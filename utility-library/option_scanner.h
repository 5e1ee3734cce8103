// Scans a command line, one option to a call.
//
// The option string lists the short options: a letter followed by ':' takes an argument, by "::" an
// optional one, and "W;" makes "-W name" a long option. Its first character chooses what becomes of
// other arguments: '-' returns them in order, '+' stops at the first, and otherwise they are moved
// behind the options. A ':' at the start (after such a mode) asks for `option_lacks_argument`.

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace util {

enum class option_argument { none, required, optional };

struct long_option {
  std::string_view name;
  option_argument has_arg;
  int* flag;  // when not null, `val` is stored here and the scanner returns 0
  int val;
};

// Results that are not options.
inline constexpr int option_end = -1;
inline constexpr int option_operand = 1;
inline constexpr int option_invalid = '?';
inline constexpr int option_lacks_argument = ':';

// One scan of one argument vector, whose first element is the program's name.
struct option_scan {
  std::span<std::string> arguments;
  std::string_view option_string;
  std::span<const long_option> long_options;

  // The argument of the option just returned, or the operand; null when there is none. It points
  // into `arguments`, and holds until they are reordered.
  const char* option_arg = nullptr;
  size_t option_next_index = 1;  // set it to 0 to start over
  bool option_print_errors = true;
  int option_bad_char = '?';
  size_t long_option_index = 0;  // the row of the long option just returned

  struct Progress {
    bool started = false;
    bool posixly_correct = false;
    const char* cluster = "";  // the short options still to come in the current argument
    size_t first_operand = 0;  // the operands passed over so far
    size_t last_operand = 0;
  } progress;
};

// Short options only; long options after "--"; long options after one dash as well.
int next_option(option_scan& scan);
int next_option_long(option_scan& scan);
int next_option_long_only(option_scan& scan);

}  // namespace util
