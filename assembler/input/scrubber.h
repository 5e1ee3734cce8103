// Turns raw source into the canonical text that the statement reader parses: no comments, at most
// one blank between two tokens and only where it matters, character constants as decimal numbers,
// and a preprocessor's line markers as ".linefile". The number of lines never changes.
//
// Each input has a scrubber of its own and gives it whole lines, so only a string or a block
// comment is ever left open between two pieces, and the output does not depend on their size.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assembler/input/string_buffer.h"

namespace kel {

// How far a statement has got. This decides what becomes of white space.
enum class scrub_state : uint8_t {
  line_start,
  before_word,   // after an indent or a label
  first_word,    // in a label, a mnemonic or a directive's name
  operands,      // white space is dropped
  after_symbol,  // in the operands, after a character that could be part of a name
  held_blank,    // the same and then white space, which is kept only if a name follows
};

// How the lines of the simple shape that compilers write are scrubbed: copied whole by a fast scan,
// by the form of that scan that every processor can run, or by the general rules like every other
// line. The text is the same; all but the first are for tests.
enum class simple_lines : uint8_t { copied, copied_by_narrow_scan, by_the_rules };

class Scrubber {
 public:
  explicit Scrubber(simple_lines way = simple_lines::copied) : simple_lines_(way) {}

  // Appends the scrubbed form of the first `length` bytes of `raw`. They must end with a newline,
  // unless they are the last of the input. Room is made behind `raw`'s text, which may move it.
  void scrub(string_buffer& raw, size_t length, string_buffer& out);

  // Warns of whatever the end of the input left open, and closes it.
  void finish(string_buffer& out);

  bool in_string() const { return open_ == construct::string || open_ == construct::string_escape; }

 private:
  enum class construct : uint8_t { none, string, string_escape, block_comment, constant };

  void resume();
  void copy_simple_lines();
  template <class Scan>
  void copy_simple_lines_with();
  void copy_simple_lines_wide();
  void apply_rule();

  void copy_ordinary_text();
  void reduce_white_space();
  void end_line();
  void begin_string();
  void copy_string();
  void convert_character_constant();
  unsigned read_character_constant();
  void close_character_constant();
  void skip_gap();
  bool skip_block_comment();
  void handle_comment_character();
  void convert_line_marker();
  bool skip_to_line_end();
  void emit_longer(std::string_view text);

  bool at_end() const { return in_ == end_; }
  void emit(char c) { *out_++ = c; }

  simple_lines simple_lines_;
  scrub_state state_ = scrub_state::line_start;
  construct open_ = construct::none;
  uint32_t owed_newlines_ = 0;  // swallowed by escapes, and emitted where the line ends

  // The piece in hand. A newline is planted at `end_`, and the output always has room for the rest
  // and a little more.
  const char* in_ = nullptr;
  char* end_ = nullptr;
  char* out_ = nullptr;
  string_buffer* destination_ = nullptr;
};

// Appends the scrubbed form of a whole text, which is left ending with a newline.
void string_buffer_append_scrubbed(string_buffer& out, string_buffer& text);

}  // namespace kel
