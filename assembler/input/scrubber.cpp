// Each class of character has a rule, which depends on how far the statement has got. Nearly all
// lines have one simple shape, and a tight loop copies those without going through the rules: it
// finds the blanks and line ends a vector at a time, copies each window of the text whole as it
// scans it, and then sees to the blanks alone.

#include "assembler/input/scrubber.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "assembler/input/byte_scan.h"
#include "assembler/messages/messages.h"
#include "assembler/shortcuts.h"
#include "assembler/target_hooks.h"
#include "utility-library/characters.h"
#include "utility-library/scoped_value.h"

namespace kel {
namespace {

enum class lexeme : uint8_t {
  symbol,
  other,
  blank,
  newline,
  colon,
  separator,
  string_quote,
  character_quote,
  comment
};

constexpr auto lexemes = util::make_byte_table<lexeme>([](int c) {
  const auto among = [c](std::string_view set) {
    return set.find(static_cast<char>(c)) != std::string_view::npos;
  };
  if (util::is_letter_or_digit(c) || c >= 0x80 || among("$._") ||
      among(i386_char_sets.extra_symbol_chars))
    return lexeme::symbol;
  if (among(" \t\r")) return lexeme::blank;
  if (among(i386_char_sets.line_comment_chars)) return lexeme::comment;
  if (c == '"') return lexeme::string_quote;
  if (c == '\'') return lexeme::character_quote;
  if (c == '\n') return lexeme::newline;
  if (c == ':') return lexeme::colon;
  return among(i386_char_sets.statement_separators) ? lexeme::separator : lexeme::other;
});

// The lexemes, and the bytes that keep a blank behind a name: a name's own, and a backslash, which
// keeps a macro's formal apart from that name. Both tables lie in one object, which one register
// finds, so that the scan of simple lines keeps a register more.
struct byte_class_tables {
  std::array<lexeme, 256> lexemes;
  std::array<bool, 256> keeps_blank;
};

constexpr byte_class_tables byte_classes{
    lexemes, util::make_byte_table<bool>([](int c) {
      return lexemes[static_cast<size_t>(c)] == lexeme::symbol || c == '\\';
    })};

lexeme lexeme_of(char c) { return byte_classes.lexemes[static_cast<uint8_t>(c)]; }
bool is_ordinary(char c) { return lexeme_of(c) <= lexeme::other; }
bool in_operands(scrub_state state) { return state >= scrub_state::operands; }
bool opens_block_comment(const char* text) { return text[0] == '/' && text[1] == '*'; }

const char* skip_white(const char* text) {
  while (lexeme_of(*text) == lexeme::blank) ++text;
  return text;
}

// The state after ordinary characters of which `last` is the last.
scrub_state state_after(scrub_state state, char last) {
  if (!in_operands(state)) return scrub_state::first_word;
  return lexeme_of(last) == lexeme::symbol ? scrub_state::after_symbol : scrub_state::operands;
}

bool needs_blank_before(char c) { return byte_classes.keeps_blank[static_cast<uint8_t>(c)]; }

// The bytes that end ordinary runs, found a vector at a time, so that the bytes between two blanks
// are never looked at one by one. The copy hands such a byte that is ordinary, a control character
// or '!', over to the rules like any other byte that it does not take; compilers write neither.
namespace stops {

constexpr bool covers_table() {
  for (int c = 0; c < 256; ++c) {
    if (lexemes[c] > lexeme::other && !byte_scan::ends_ordinary_run(static_cast<uint8_t>(c))) {
      return false;
    }
  }
  return true;
}
static_assert(covers_table(), "the vector test must find every byte that ends a run");

constexpr size_t vector_size = byte_scan::vector_size;
constexpr size_t window_size = 64;

// How a window is scanned: `window` finds the stops in the window at `text` and copies it to
// `copy`, and `copy` copies a window's worth of bytes alone.
struct narrow_scan {
  static uint64_t window(const char* text, char* copy) {
    uint64_t mask = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < window_size; i += vector_size) {
      mask |= uint64_t{byte_scan::ordinary_run_ends(text + i)} << i;
      std::memcpy(copy + i, text + i, vector_size);
    }
    return mask;
  }

  static void copy(const char* text, char* copy) {
#pragma GCC unroll 4
    for (size_t i = 0; i < window_size; i += vector_size) {
      std::memcpy(copy + i, text + i, vector_size);
    }
  }
};

#if defined(KEL_USES_X86_KERNELS)
#define KEL_WIDE_SCAN 1
static_assert(byte_scan::avx2::window_size == window_size);

// The same with vectors twice as wide, for processors that have them. The scan of simple lines is
// built for those processors as a whole around it.
struct wide_scan {
  KEL_AVX2_CODE static uint64_t window(const char* text, char* copy) {
    return byte_scan::avx2::ordinary_run_ends_in_window(text, copy);
  }

  KEL_AVX2_CODE static void copy(const char* text, char* copy) {
    byte_scan::avx2::copy_window(text, copy);
  }
};
#endif

}  // namespace stops

// Where the copy of each byte of a simple line goes. It lies a fixed distance from the byte until
// a blank is dropped, so that a kept blank or a line's end moves the input's pointer alone.
template <class Scan>
class CopyOf {
 public:
  CopyOf(const char* in, char* out) : distance_(address(out) - address(in)) {}

  char* at(const char* in) const { return reinterpret_cast<char*>(address(in) + distance_); }

  // The output is one byte shorter than the input from `in` on, which is copied again as far as
  // the window that holds it reaches. Both sides have room for a window beyond the end of the
  // piece.
  void drop(const char* in) {
    --distance_;
    Scan::copy(in, at(in));
  }

  void undo_drop() { ++distance_; }

 private:
  static uintptr_t address(const void* text) { return reinterpret_cast<uintptr_t>(text); }

  uintptr_t distance_;
};

// Finds, in order, the bytes that end ordinary runs in a text that has a newline at its end and a
// window's worth of readable bytes behind that. Each window is copied as it is scanned, so that
// every byte up to the window's end is in its place unless a blank is dropped.
template <class Scan>
class RunEnds {
 public:
  RunEnds(const char* text, const CopyOf<Scan>& copy)
      : window_(text), mask_(Scan::window(text, copy.at(text))), copy_(copy) {}

  // The first such byte behind the one found last.
  const char* next() {
    while (mask_ == 0) {
      window_ += stops::window_size;
      mask_ = Scan::window(window_, copy_.at(window_));
    }
    const uint64_t offset = byte_scan::lowest_bit(mask_);
    mask_ &= mask_ - 1;
    return window_ + offset;
  }

 private:
  const char* window_;
  uint64_t mask_;
  const CopyOf<Scan>& copy_;
};

// Copies the bytes of a string up to the next one that ends a run, a vector at a time: the input
// ends with a newline and a vector's worth of readable bytes, and the output has room for a vector
// beyond the copy.
void copy_string_run(const char*& in, char*& out) {
  for (;;) {
    std::memcpy(out, in, stops::vector_size);
    if (const uint64_t ends = byte_scan::string_run_ends(in); ends != 0) {
      const uint64_t length = byte_scan::lowest_bit(ends);
      in += length;
      out += length;
      return;
    }
    in += stops::vector_size;
    out += stops::vector_size;
  }
}

// The same, a byte at a time.
void copy_string_bytes(const char*& in, char*& out) {
  while (!byte_scan::ends_string_run(static_cast<uint8_t>(*in))) *out++ = *in++;
}

// Copies ordinary characters one by one, as the general rules do.
void copy_ordinary_bytes(const char*& in, char*& out) {
  while (is_ordinary(*in)) *out++ = *in++;
}

char unescape(char c) {
  switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
  }
}

// Room beyond the input's own length: for a held blank, a newline put in for a missing one, and the
// last window copied.
constexpr size_t output_slack = 4 + stops::window_size;

}  // namespace

void Scrubber::scrub(string_buffer& raw, size_t length, string_buffer& out) {
  if (length == 0) return;
  // The scan of the simple lines reads a window beyond the sentinel.
  raw.grow(stops::window_size + 1);
  std::memset(raw.end(), 0, stops::window_size + 1);
  const util::ScopedValue<char> sentinel{raw.begin()[length], '\n'};
  in_ = raw.begin();
  end_ = raw.begin() + length;
  out.grow(length + owed_newlines_ + output_slack);
  destination_ = &out;
  out_ = out.end();

  resume();
  const bool copies_simple_lines =
      simple_lines_ != simple_lines::by_the_rules && !plain_road(shortcut::scrubber_simple_lines);
  while (!at_end()) {
    if (state_ == scrub_state::line_start && owed_newlines_ == 0 && copies_simple_lines) {
      copy_simple_lines();
    }
    if (!at_end()) apply_rule();
  }
  out.set_size(static_cast<size_t>(out_ - out.begin()));
}

void Scrubber::finish(string_buffer& out) {
  if (open_ == construct::block_comment) {
    kel_warn("end of file in comment");
  } else if (in_string()) {
    // After a backslash the first quote is escaped, and it takes a second to close the string.
    for (int quotes = open_ == construct::string_escape ? 2 : 1; quotes > 0; --quotes) {
      kel_warn("end of file in string; '%c' inserted", '"');
      out.append('"');
    }
    out.append('\n');
  } else if (state_ != scrub_state::line_start) {
    kel_warn("end of file not at end of a line; newline inserted");
    out.append('\n');
  }
  *this = Scrubber{simple_lines_};
}

void Scrubber::resume() {
  switch (open_) {
    case construct::none:
    case construct::string_escape: break;
    case construct::string: copy_string(); break;
    case construct::block_comment: skip_block_comment(); break;
    case construct::constant: close_character_constant(); break;
  }
}

// Copies the lines that compilers write: a label, or an indent and words with one blank between
// them. At anything else it stops, in the state that the general rules would have reached. `stop`
// is always the first byte from `in` on that ends a run.
void Scrubber::copy_simple_lines() {
#if defined(KEL_WIDE_SCAN)
  if (simple_lines_ == simple_lines::copied && byte_scan::avx2::available()) {
    return copy_simple_lines_wide();
  }
#endif
  copy_simple_lines_with<stops::narrow_scan>();
}

#if defined(KEL_WIDE_SCAN)
KEL_AVX2_CODE __attribute__((flatten)) void Scrubber::copy_simple_lines_wide() {
  copy_simple_lines_with<stops::wide_scan>();
}
#endif

template <class Scan>
void Scrubber::copy_simple_lines_with() {
  // The end of the piece ends a run too, but no shape takes the byte that marks it here, so no line
  // needs a test of its own for the end.
  const util::ScopedValue<char> end_mark{*end_, '\0'};
  const char* in = in_;
  CopyOf<Scan> copy{in_, out_};
  RunEnds<Scan> run_ends{in, copy};
  const char* stop = run_ends.next();
  const auto is_blank = [](const char* text) { return lexeme_of(*text) == lexeme::blank; };
  // Steps over a blank that an ordinary character follows, and puts a space in its place.
  const auto pass_lone_blank = [&] {
    stop = run_ends.next();
    if (stop == in + 1) return false;
    *copy.at(in) = ' ';
    in = stop;
    return true;
  };

  // Each way out says how far its line got, so that the lines that go on need no record of it.
  const auto leave = [&](scrub_state state) {
    in_ = in;
    out_ = copy.at(in);
    state_ = state == scrub_state::operands ? state_after(state, in[-1]) : state;
  };

  // The runs are in place already, so only the blanks and the line ends are looked at.
  for (;; stop = run_ends.next()) {
    if (stop == in && (!is_blank(in) || !pass_lone_blank())) return leave(scrub_state::line_start);
    in = stop;

    if (is_blank(in)) {
      if (!pass_lone_blank()) return leave(scrub_state::first_word);
      while (is_blank(in)) {
        // A dropped blank needs no space written: the text behind it is copied over its place.
        const char* blank = in;
        const bool kept = lexeme_of(blank[-1]) == lexeme::symbol && needs_blank_before(blank[1]);
        if (kept) {
          *copy.at(blank) = ' ';
        } else {
          copy.drop(blank + 1);
        }
        stop = run_ends.next();
        if (stop == blank + 1) {
          if (!kept) copy.undo_drop();
          return leave(scrub_state::operands);
        }
        in = stop;
      }
      if (*in != '\n') return leave(scrub_state::operands);
    } else {
      if (*in == ':' && in[1] == '\n') {
        stop = run_ends.next();
        ++in;
      }
      if (*in != '\n') return leave(scrub_state::first_word);
    }
    ++in;
  }
}

void Scrubber::apply_rule() {
  switch (lexeme_of(*in_)) {
    case lexeme::symbol:
    case lexeme::other: copy_ordinary_text(); break;
    case lexeme::blank: skip_gap(); break;
    case lexeme::newline: end_line(); break;
    case lexeme::string_quote: begin_string(); break;
    case lexeme::character_quote: convert_character_constant(); break;
    case lexeme::comment: opens_block_comment(in_) ? skip_gap() : handle_comment_character(); break;
    case lexeme::separator:
      emit(*in_++);
      state_ = scrub_state::line_start;
      break;
    case lexeme::colon:
      emit(*in_++);
      state_ = in_operands(state_) ? scrub_state::operands : scrub_state::before_word;
      break;
  }
}

void Scrubber::copy_ordinary_text() {
  if (state_ == scrub_state::held_blank && needs_blank_before(*in_)) emit(' ');
  const char* in = in_;
  char* out = out_;
  copy_ordinary_bytes(in, out);
  in_ = in;
  out_ = out;
  state_ = state_after(state_, in_[-1]);
}

// Reduces the white space before the next character to one blank or to none.
void Scrubber::reduce_white_space() {
  if (state_ == scrub_state::line_start) {
    state_ = scrub_state::before_word;
    emit(' ');
  } else if (*in_ == '/' || *in_ == ';') {
    return;
  } else if (state_ == scrub_state::first_word && *in_ != ':') {
    state_ = scrub_state::operands;
    emit(' ');
  } else if (state_ == scrub_state::after_symbol) {
    state_ = scrub_state::held_blank;
  }
}

void Scrubber::end_line() {
  for (; owed_newlines_ > 0; --owed_newlines_) emit('\n');
  emit(*in_++);
  state_ = scrub_state::line_start;
}

void Scrubber::begin_string() {
  if (state_ == scrub_state::held_blank) emit(' ');
  if (in_operands(state_)) state_ = scrub_state::operands;
  emit(*in_++);
  open_ = construct::string;
  copy_string();
}

void Scrubber::copy_string() {
  for (;;) {
    const char* in = in_;
    char* out = out_;
    if (plain_road(shortcut::scrubber_string_run)) {
      copy_string_bytes(in, out);
    } else {
      copy_string_run(in, out);
    }
    in_ = in;
    out_ = out;
    if (at_end()) return;

    const char c = *in_++;
    emit(c);
    if (c == '"') {
      open_ = construct::none;
      return;
    }
    if (c != '\\') continue;
    if (at_end()) {
      open_ = construct::string_escape;
    } else if (const char escaped = *in_++; escaped != '\n') {
      emit(escaped);
    } else {
      ++owed_newlines_;
      emit_longer("\\n");
    }
  }
}

void Scrubber::convert_character_constant() {
  if (state_ == scrub_state::held_blank) {
    emit(' ');
    state_ = scrub_state::operands;
  }
  ++in_;
  const std::string digits = std::to_string(read_character_constant());
  emit_longer(digits);
  if (digits.size() > 1 && in_operands(state_)) state_ = scrub_state::operands;
  close_character_constant();
}

unsigned Scrubber::read_character_constant() {
  if (at_end()) {
    kel_warn("end of file after a one-character quote; \\0 inserted");
    return 0;
  }
  const bool escaped = *in_ == '\\';
  if (escaped) ++in_;
  if (at_end()) {
    kel_warn("end of file in escape character");
    return '\\';
  }
  const char c = *in_++;
  if (c == '\n') ++owed_newlines_;
  return static_cast<uint8_t>(escaped ? unescape(c) : c);
}

// The closing apostrophe is optional. After a quoted newline it is in the next piece, if anywhere.
void Scrubber::close_character_constant() {
  open_ = at_end() ? construct::constant : construct::none;
  if (*in_ == '\'') ++in_;
}

// Skips white space and block comments. The gap counts as white space only if it holds some.
void Scrubber::skip_gap() {
  bool has_blank = false;
  for (;;) {
    const char* next = skip_white(in_);
    const bool blanks = std::exchange(in_, next) != next;
    has_blank = has_blank || blanks;
    if (at_end()) {
      // Whether a last line that trails off in blanks lacks its end is for the input stack to see.
      if (blanks) state_ = scrub_state::line_start;
      return;
    }
    if (!opens_block_comment(in_)) break;
    if (state_ == scrub_state::line_start) {
      if (has_blank) emit(' ');
      state_ = scrub_state::before_word;
    }
    in_ += 2;
    if (!skip_block_comment()) return;
  }

  if (has_blank) {
    reduce_white_space();
  } else if (state_ != scrub_state::before_word && state_ != scrub_state::held_blank) {
    state_ = scrub_state::operands;
  }
}

// False when the comment goes on in the next piece.
bool Scrubber::skip_block_comment() {
  while (!at_end()) {
    const char c = *in_++;
    if (c == '*' && *in_ == '/') {
      ++in_;
      open_ = construct::none;
      return true;
    }
    if (c == '\n') {
      emit(c);
      state_ = scrub_state::before_word;
    }
  }
  open_ = construct::block_comment;
  return false;
}

// Before a statement's first word both '#' and '/' start a comment. Later only '#' does, and not
// after a backslash.
void Scrubber::handle_comment_character() {
  const char c = *in_++;
  const bool before_statement = state_ <= scrub_state::before_word;
  if (!before_statement && (c == '/' || out_[-1] == '\\')) {
    emit(c);
    state_ = state_after(state_, c);
    return;
  }

  in_ = skip_white(in_);
  if (c == '#' && state_ == scrub_state::line_start && util::is_digit(*in_)) {
    convert_line_marker();
  } else if (!skip_to_line_end()) {
    kel_warn("end of file in comment; newline inserted");
    emit('\n');
    state_ = scrub_state::line_start;
  }
}

void Scrubber::convert_line_marker() {
  emit_longer("\t.linefile ");
  while (util::is_digit(*in_)) emit(*in_++);
  in_ = skip_white(in_);
  if (*in_ == '"') {
    state_ = scrub_state::operands;
  } else {
    skip_to_line_end();
  }
}

// False when the input ends first.
bool Scrubber::skip_to_line_end() {
  in_ = static_cast<const char*>(std::memchr(in_, '\n', static_cast<size_t>(end_ - in_) + 1));
  return !at_end();
}

// Emits text that may be longer than the source it stands for.
void Scrubber::emit_longer(std::string_view text) {
  string_buffer& out = *destination_;
  out.set_size(static_cast<size_t>(out_ - out.begin()));
  out.append(text);
  out.grow(static_cast<size_t>(end_ - in_) + owed_newlines_ + output_slack);
  out_ = out.end();
}

void string_buffer_append_scrubbed(string_buffer& out, string_buffer& text) {
  if (!text.view().empty() && !text.view().ends_with('\n')) text.append('\n');
  Scrubber scrubber;
  scrubber.scrub(text, text.size(), out);
  scrubber.finish(out);
}

}  // namespace kel
