// Nearly all source is runs of ordinary characters, blanks and newlines. One tight loop copies
// those with its state in registers; quotes and comments leave it for a rule of their own.

#include "assembler/input/scrubber.h"

#include <cstring>
#include <string>

#include "assembler/messages/messages.h"
#include "utility-library/characters.h"
#include "utility-library/scoped_value.h"

namespace kel {
namespace {

enum class lexeme : uint8_t { symbol, other, blank, newline, colon, separator, special };

constexpr auto lexemes = util::make_byte_table<lexeme>([](int c) {
  const auto among = [c](std::string_view set) {
    return set.find(static_cast<char>(c)) != std::string_view::npos;
  };
  if (util::is_letter_or_digit(c) || c >= 0x80 || among("$._*%-([{}@")) return lexeme::symbol;
  if (among(" \t\r")) return lexeme::blank;
  if (among("\"'#/")) return lexeme::special;
  if (c == '\n') return lexeme::newline;
  if (c == ':') return lexeme::colon;
  return c == ';' ? lexeme::separator : lexeme::other;
});

lexeme lexeme_of(char c) { return lexemes[static_cast<uint8_t>(c)]; }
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

// Reduces white space that is followed by `next` to one blank or to none.
inline void reduce_white_space(char next, scrub_state& state, char*& out) {
  if (state == scrub_state::line_start) {
    state = scrub_state::before_word;
    *out++ = ' ';
  } else if (next == '/' || next == ';') {
    return;
  } else if (state == scrub_state::first_word && next != ':') {
    state = scrub_state::operands;
    *out++ = ' ';
  } else if (state == scrub_state::after_symbol) {
    state = scrub_state::held_blank;
  }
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

// Room beyond the input's own length: for a held blank, and a newline put in for a missing one.
constexpr size_t output_slack = 4;

}  // namespace

void Scrubber::scrub(string_buffer& raw, size_t length, string_buffer& out) {
  if (length == 0) return;
  const util::ScopedValue<char> sentinel{raw.begin()[length], '\n'};
  in_ = raw.begin();
  end_ = in_ + length;
  out.grow(length + owed_newlines_ + output_slack);
  destination_ = &out;
  out_ = out.end();

  resume();
  while (!at_end()) {
    copy_ordinary_text();
    if (!at_end()) apply_special_rule();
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
  *this = {};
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

// Stops at the end of the piece, or at a character that has a rule of its own.
void Scrubber::copy_ordinary_text() {
  const char* in = in_;
  char* out = out_;
  scrub_state state = state_;
  const char* const last_plain_newline = owed_newlines_ == 0 ? end_ - 1 : in - 1;

  for (;;) {
    const lexeme kind = lexeme_of(*in);
    if (kind <= lexeme::other) {
      // The blank before a backslash keeps a macro's formal apart from the name before it.
      if (state == scrub_state::held_blank && (kind == lexeme::symbol || *in == '\\')) *out++ = ' ';
      size_t length = 0;
      char c = *in;
      do {
        out[length] = c;
        c = in[++length];
      } while (is_ordinary(c));
      in += length;
      out += length;
      state = state_after(state, in[-1]);
    } else if (kind == lexeme::blank) {
      const char* next = skip_white(in + 1);
      if (*next == '/' || next == end_) break;
      in = next;
      reduce_white_space(*in, state, out);
    } else if ((kind == lexeme::newline && in <= last_plain_newline) || kind == lexeme::separator) {
      *out++ = *in++;
      state = scrub_state::line_start;
    } else if (kind == lexeme::colon) {
      *out++ = *in++;
      state = in_operands(state) ? scrub_state::operands : scrub_state::before_word;
    } else {
      break;
    }
  }
  in_ = in;
  out_ = out;
  state_ = state;
}

void Scrubber::apply_special_rule() {
  if (*in_ == '\n') {
    end_line();
  } else if (*in_ == '"') {
    begin_string();
  } else if (*in_ == '\'') {
    convert_character_constant();
  } else if (lexeme_of(*in_) == lexeme::blank || opens_block_comment(in_)) {
    skip_gap();
  } else {
    handle_comment_character();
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
    while (*in != '"' && *in != '\\' && *in != '\n') *out++ = *in++;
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
    reduce_white_space(*in_, state_, out_);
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
