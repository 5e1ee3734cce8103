// Most statements hold neither a quote nor a backslash, and their end is found by one scan for the
// first of those and the statement ends, a vector at a time.

#include "assembler/directives/statement_end.h"

#include <bit>
#include <cstddef>

#include "assembler/directives/conditionals.h"
#include "assembler/input/byte_scan.h"
#include "assembler/input/input_stack.h"
#include "assembler/messages/messages.h"
#include "assembler/settings.h"
#include "assembler/shortcuts.h"

namespace kel {
namespace {

constexpr auto stops_plain_scan = util::make_byte_table<bool>(
    [](int c) { return statement_end_chars[c] != 0 || c == '"' || c == '\\'; });

// A few bytes a round, in order, so that no byte behind the stop is read and the pointer moves
// once a round.
[[gnu::always_inline]] inline char* find_plain_scan_stop_bytewise(char* text) {
  constexpr size_t round = 8;
  for (;; text += round) {
#pragma GCC unroll 8
    for (size_t i = 0; i < round; ++i) {
      if (stops_plain_scan[static_cast<uint8_t>(text[i])]) return text + i;
    }
  }
}

constexpr size_t vector_size = byte_scan::vector_size;

// The vector scan finds the NUL and the newline by one comparison with all the bytes up to the
// newline; the control characters among them stop the scan early, and the careful scan that goes
// on from there passes over them.
constexpr bool vector_finds_every_stop() {
  for (int c = 0; c < 256; ++c) {
    if (stops_plain_scan[c] && !byte_scan::may_end_statement(static_cast<uint8_t>(c))) {
      return false;
    }
  }
  return true;
}
static_assert(vector_finds_every_stop(),
              "the vector scan must stop where the table does, or before");

// The text up to the NUL at the limit is there to read, so a vector is read whole while it ends
// before the limit; the rest goes byte by byte.
[[gnu::always_inline]] inline char* find_plain_scan_stop(char* text) {
  for (; input_limit - text >= static_cast<ptrdiff_t>(vector_size); text += vector_size) {
    if (const uint32_t stops = byte_scan::statement_end_candidates(text); stops != 0) {
      return text + std::countr_zero(stops);
    }
  }
  return find_plain_scan_stop_bytewise(text);
}

// A buffer of the input can be read behind its limit, where the NUL stops the scan.
[[gnu::always_inline]] inline char* find_plain_scan_stop_in_input_buffer(char* text) {
  static_assert(input_readable_behind_limit >= vector_size - 1);
  for (;; text += vector_size) {
    if (const uint32_t stops = byte_scan::statement_end_candidates(text); stops != 0) {
      return text + std::countr_zero(stops);
    }
  }
}

struct statement_scan {
  char* end;
  char open_quote = '\0';
  bool escaped = false;
};

bool goes_on(const statement_scan& scan) {
  if (!is_statement_end(*scan.end)) return true;
  if (scan.open_quote == '\'' && settings.mri_mode) return scan.end < input_limit;
  return scan.open_quote != '\0' && !util::in_class(*scan.end, util::char_control);
}

statement_scan scan_statement(char* start, bool mri_quotes) {
  statement_scan scan{start};
  for (; goes_on(scan); ++scan.end) {
    const char c = *scan.end;
    if (mri_quotes && c == '\'' && scan.open_quote != '"') {
      scan.open_quote = scan.open_quote == c ? '\0' : c;
    } else if (scan.escaped || c == '\\') {
      scan.escaped = !scan.escaped;
    } else if (c == '"' && scan.open_quote != '\'') {
      scan.open_quote = scan.open_quote == c ? '\0' : c;
    }
  }
  return scan;
}

[[gnu::noinline]] char* scan_and_warn(char* start, bool mri_quotes) {
  const statement_scan scan = scan_statement(start, mri_quotes);
  if (scan.open_quote != '\0') kel_warn("missing closing `%c'", scan.open_quote);
  if (scan.escaped && !cond_ignore_input) kel_warn("stray `\\'");
  return scan.end;
}

}  // namespace

void report_junk_at_end_of_line() {
  const auto c = static_cast<signed char>(*input_position);
  if (util::is_printable(c)) {
    kel_error("junk at end of line, first unrecognized character is `%c'", c);
  } else {
    kel_error("junk at end of line, first unrecognized character valued 0x%x", c);
  }
  skip_rest_of_statement();
}

char* statement_end(char* start) {
  if (plain_road(shortcut::statement_end_scan)) return scan_and_warn(start, false);
  char* const stop = find_plain_scan_stop(start);
  return is_statement_end(*stop) ? stop : scan_and_warn(stop, false);
}

char* statement_end_in_input_buffer(char* start) {
  if (plain_road(shortcut::statement_end_scan_in_input_buffer)) return scan_and_warn(start, false);
  char* const stop = find_plain_scan_stop_in_input_buffer(start);
  return is_statement_end(*stop) ? stop : scan_and_warn(stop, false);
}

char* statement_end_quietly(char* start) { return scan_statement(start, false).end; }
char* statement_end_no_quotes(char* start, bool mri_quotes) {
  return scan_and_warn(start, mri_quotes);
}

void MriField::cut() {
  end_ = input_position;
  while (!is_statement_end(*end_)) ++end_;
  saved_ = std::exchange(*end_, '\0');
}

void MriField::restore() {
  *end_ = saved_;
  input_position = end_;
}

void mri_mode_refused() {
  kel_error("MRI mode not supported for this target");
  skip_rest_of_statement();
}

}  // namespace kel
