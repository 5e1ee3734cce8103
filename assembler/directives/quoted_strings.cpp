// The characters between two escapes stand for themselves, and are stored a run at a time.

#include "assembler/directives/quoted_strings.h"

#include <string>

#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/input_stack.h"
#include "assembler/messages/messages.h"
#include "assembler/notes.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

constexpr int bits_per_byte = 8;
constexpr int max_octal_digits = 3;

// The digits 8 and 9 are accepted too, with their decimal values.
char read_octal_escape() {
  unsigned value = 0;
  // At most three digits are taken: "\1011" is 'A' (65) followed by '1', and "\18" is 1 * 8 + 8 =
  // 16.
  for (int count = 0; count < max_octal_digits && util::is_digit(*input_position); ++count) {
    value = value * 8 + static_cast<unsigned>(*input_position++ - '0');
  }
  return static_cast<char>(value);
}

// Takes as many hex digits as follow and keeps the low byte of their value: "\x1234" gives 0x34.
// Without a digit the result is 0.
char read_hex_escape() {
  unsigned value = 0;
  while (util::is_hex_digit(*input_position)) {
    value = value * 16 + util::hex_digit_value(*input_position++);
  }
  return static_cast<char>(value);
}

std::optional<char> read_escape() {
  // The NUL stays unread, so the string ends here and later calls end too.
  if (*input_position == '\0') return std::nullopt;
  if (util::is_digit(*input_position)) return read_octal_escape();
  switch (const char c = *input_position++) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case 'x':
    case 'X': return read_hex_escape();
    // Covers the escaped quote and backslash, which stand for themselves.
    default: return c;
  }
}

// Stops in front of whatever `string_next_char` must handle: the closing quote, an escape, a
// newline to be counted, or the final NUL.
std::string_view take_plain_characters() {
  constexpr auto is_plain = [](char c) { return c != '"' && c != '\\' && c != '\n' && c != '\0'; };
  char* end = input_position;
  while (is_plain(*end)) ++end;
  return input_since(std::exchange(input_position, end));
}

void store_string(int width) {
  // Wider elements need padding after each character. In a zero-fill section characters go singly,
  // so that `stringer_append_char` can report those that are not zero.
  const bool stores_runs = width == bits_per_byte && !section_is_zero_fill(current_section);
  for (;;) {
    if (stores_runs) {
      const std::string_view run = take_plain_characters();
      if (!run.empty()) frag_append_bytes(util::as_bytes(run));
    }
    // Takes the character that stopped the run, or finds the end of the string. An escaped NUL is
    // a character like others, hence the optional.
    const std::optional<char> c = string_next_char();
    if (!c) return;
    stringer_append_char(*c, width);
  }
}

// Strings that follow each other without a comma are one string.
void store_joined_strings(int width, bool terminated) {
  // The terminator follows the last piece only: a terminated "a" "b" is stored as 'a', 'b', 0.
  while (accept_char('"')) {
    store_string(width);
    skip_all_blanks();
  }
  if (terminated) stringer_append_char('\0', width);
}

// "<number>" is one character.
void store_numbered_character(int width) {
  // Only the low byte of the number is kept, so <300> stores 44. No terminator is added, even if
  // `form` asks for one.
  stringer_append_char(static_cast<char>(expr_single_number()), width);
  if (accept_char('>')) return;
  kel_error("expected <nn>");
  skip_rest_of_statement();
}

}  // namespace

std::optional<char> string_next_char() {
  if (*input_position == '\0' || accept_char('"')) return std::nullopt;
  const char c = *input_position++;
  if (c == '\\') return read_escape();
  if (c == '\n') {
    kel_warn("unterminated string; newline inserted");
    // The newline is consumed inside the string, so the line must be counted here to keep later
    // messages on the right line.
    bump_line_counters();
  }
  return c;
}

std::optional<std::string_view> copy_quoted_string() {
  skip_blank();
  if (!accept_char('"')) {
    kel_error("missing string");
    skip_rest_of_statement();
    return std::nullopt;
  }
  // Collected apart from the notes, since a warning on the way may be recorded there.
  std::string text;
  while (const std::optional<char> c = string_next_char()) text += *c;
  return notes_copy(text);
}

std::optional<std::string_view> copy_nul_free_string() {
  const std::optional<std::string_view> text = copy_quoted_string();
  // A failed read passes straight through, since it has been reported already.
  if (!text || text->find('\0') == std::string_view::npos) return text;
  kel_error("this string may not contain '\\0'");
  skip_rest_of_statement();
  return std::nullopt;
}

void stringer_append_char(char c, int width) {
  kel_check(width == 8 || width == 16 || width == 32 || width == 64);
  if (c != '\0' && section_is_zero_fill(current_section)) {
    kel_error("attempt to store non-empty string in section `%s'", current_section->name);
  }
  const size_t size = static_cast<size_t>(width) / bits_per_byte;
  // The cast to unsigned prevents sign extension: 0xe9 as a 16-bit element is stored as e9 00, not
  // e9 ff.
  number_to_chars_littleendian(frag_append_fixed(size), static_cast<uint8_t>(c), size);
}

void s_ascii(int form) {
  i386_data_directive_hook(1);
  if (current_section == absolute_section) {
    kel_error("strings must be placed into a section");
    skip_rest_of_statement();
    return;
  }

  // Widths are multiples of 8, so the lowest bit is free for the flag: 9 means 8-bit elements with
  // a terminator.
  const int width = form & ~string_terminated;
  // Commas are merely stepped over, but they separate strings: with a terminator, "a","b" gets two
  // zeros where "a" "b" gets one.
  for (;;) {
    skip_blank();
    if (*input_position == '"') {
      store_joined_strings(width, (form & string_terminated) != 0);
    } else if (accept_char('<')) {
      store_numbered_character(width);
    } else if (!accept_char(',')) {
      break;
    }
  }
  require_end_of_statement();
}

}  // namespace kel
