// The place in the source text at which the statement reader, the directive handlers and the
// parsers all read, and the tables that classify what they find there. The text is always followed
// by a NUL, which ends every kind of token, so that scanning needs no test of the limit.

#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "utility-library/characters.h"

namespace kel {

inline constinit char* input_position = nullptr;
inline constinit char* input_limit = nullptr;

// Whether the cursor is in a text of the assembler's own, between `temp_ilp` and `restore_ilp`.
inline constinit bool input_from_string = false;

inline constexpr uint8_t ends_line = 1;
inline constexpr uint8_t separates_statements = 2;

inline constexpr auto statement_end_chars = util::make_byte_table<uint8_t>([](int c) -> int {
  if (c == '\0' || c == '\n') return ends_line;
  return c == ';' ? separates_statements : 0;
});

inline constexpr uint8_t lexical_name_part = 1;
inline constexpr uint8_t lexical_name_start = 2;
inline constexpr uint8_t lexical_name_end = 4;

// Start-up adds '?' in MRI mode, and the target's own characters.
inline constinit auto lexical_classes = util::make_byte_table<uint8_t>([](int c) -> int {
  if (util::is_letter(c) || c == '$' || c == '.' || c == '@' || c == '_' || c >= 0x80) {
    return lexical_name_start | lexical_name_part;
  }
  return util::is_digit(c) ? lexical_name_part : 0;
});

constexpr bool is_statement_end(char c) {
  return statement_end_chars[static_cast<uint8_t>(c)] != 0;
}

inline bool has_lexical_class(char c, uint8_t classes) {
  return (lexical_classes[static_cast<uint8_t>(c)] & classes) != 0;
}

inline bool is_name_start(char c) { return has_lexical_class(c, lexical_name_start); }
inline bool is_name_part(char c) { return has_lexical_class(c, lexical_name_part); }
inline bool is_name_end(char c) { return has_lexical_class(c, lexical_name_end); }

inline bool at_statement_end() { return is_statement_end(*input_position); }

inline void skip_rest_of_statement() {
  while (!at_statement_end()) ++input_position;
}

// Steps over `c` if it is next.
inline bool accept_char(char c) {
  if (*input_position != c) return false;
  ++input_position;
  return true;
}

// Scrubbed text has at most one blank between two tokens.
inline void skip_blank() { accept_char(' '); }

inline void skip_all_blanks() {
  while (util::is_blank(*input_position)) ++input_position;
}

// Steps over a blank, and then over a comma and its blank if a comma is next.
inline bool accept_comma() {
  skip_blank();
  if (!accept_char(',')) return false;
  skip_blank();
  return true;
}

// The text from `start` up to the cursor.
inline std::string_view input_since(const char* start) {
  return {start, static_cast<size_t>(input_position - start)};
}

// Ends the text at `place` with a NUL, until the end of the scope.
class TextCut {
 public:
  explicit TextCut(char* place) : place_(place), saved_(std::exchange(*place, '\0')) {}
  ~TextCut() { *place_ = saved_; }

  TextCut(const TextCut&) = delete;
  TextCut& operator=(const TextCut&) = delete;

  char saved() const { return saved_; }

 private:
  char* place_;
  char saved_;
};

// Points the cursor at a NUL-terminated text, and back. These do not nest.
void temp_ilp(char* text);
void restore_ilp();

// The same for the length of a scope.
class TemporaryInput {
 public:
  explicit TemporaryInput(char* text) { temp_ilp(text); }
  ~TemporaryInput() { restore_ilp(); }

  TemporaryInput(const TemporaryInput&) = delete;
  TemporaryInput& operator=(const TemporaryInput&) = delete;
};

}  // namespace kel
