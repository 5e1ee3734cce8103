// Most statements hold neither a quote nor a backslash, and their end is found by one scan for the
// first of those and the statement ends, a vector at a time.

#include "assembler/directives/statement_end.h"

#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assembler/directives/conditionals.h"
#include "assembler/driver/settings.h"
#include "assembler/input/input_stack.h"
#include "assembler/messages/messages.h"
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

#if defined(__SSE2__)
constexpr size_t vector_size = 16;

// One bit for each of the 16 bytes at `text` that stops the plain scan. The NUL and the newline are
// found by one comparison with all the bytes up to the newline; the control characters among them
// stop the scan early, and the careful scan that goes on from there passes over them.
inline uint32_t plain_scan_stops_in_vector(const char* text) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const auto is = [&bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  const __m128i up_to_newline = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8('\n')), bytes);
  const __m128i stops =
      _mm_or_si128(_mm_or_si128(up_to_newline, is(';')), _mm_or_si128(is('"'), is('\\')));
  return static_cast<uint32_t>(_mm_movemask_epi8(stops));
}
constexpr bool vector_finds_every_stop() {
  for (int c = 0; c < 256; ++c) {
    const bool found = c <= '\n' || c == ';' || c == '"' || c == '\\';
    if (stops_plain_scan[c] && !found) return false;
  }
  return true;
}
static_assert(vector_finds_every_stop(),
              "the vector scan must stop where the table does, or before");
#endif

// The text up to the NUL at the limit is there to read, so a vector is read whole while it ends
// before the limit; the rest goes byte by byte.
[[gnu::always_inline]] inline char* find_plain_scan_stop(char* text) {
#if defined(__SSE2__)
  for (; input_limit - text >= static_cast<ptrdiff_t>(vector_size); text += vector_size) {
    if (const uint32_t stops = plain_scan_stops_in_vector(text); stops != 0) {
      return text + std::countr_zero(stops);
    }
  }
#endif
  return find_plain_scan_stop_bytewise(text);
}

// A buffer of the input can be read behind its limit, where the NUL stops the scan.
[[gnu::always_inline]] inline char* find_plain_scan_stop_in_input_buffer(char* text) {
#if defined(__SSE2__)
  static_assert(input_readable_behind_limit >= vector_size - 1);
  for (;; text += vector_size) {
    if (const uint32_t stops = plain_scan_stops_in_vector(text); stops != 0) {
      return text + std::countr_zero(stops);
    }
  }
#else
  return find_plain_scan_stop_bytewise(text);
#endif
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
  if (plain_road) return scan_and_warn(start, false);
  char* const stop = find_plain_scan_stop(start);
  return is_statement_end(*stop) ? stop : scan_and_warn(stop, false);
}

char* statement_end_in_input_buffer(char* start) {
  if (plain_road) return scan_and_warn(start, false);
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
