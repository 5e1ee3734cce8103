// An argument ends at a comma or a blank, unless quotes or brackets hold it together. Which of
// those count, and whether they stay in the value, depends on the mode.

#include "assembler/macros/macro_text.h"

#include "assembler/expressions/expression.h"
#include "assembler/expressions/parser.h"
#include "assembler/input/cursor.h"
#include "assembler/macro_modes.h"
#include "assembler/messages/messages.h"
#include "assembler/messages/value_range.h"

namespace kel {
namespace {

constexpr size_t npos = std::string_view::npos;

bool is_among(char c, std::string_view set) { return set.find(c) != npos; }
bool angle_brackets_quote() { return macro_modes.alternate || macro_modes.mri; }

bool is_separator(char c) {
  return is_among(c, " \t,\";()") || (angle_brackets_quote() && is_among(c, "<>"));
}

struct evaluated_text {
  kel_value value;
  size_t length;
};

// Reads one expression from the start of `text`, and reports `complaint` unless it is constant.
evaluated_text evaluate_macro_expression(std::string_view complaint, std::string text) {
  const TemporaryInput input{text.data()};
  const expression expr = parse_expression(expr_mode::evaluate);
  if (expr.op != expr_op::constant) kel_error("%s", complaint);
  return {expr.add_number, input_since(text.data()).size()};
}

}  // namespace

void MacroText::skip_white() { take(rest_.find_first_not_of(" \t")); }

bool MacroText::skip_comma() {
  skip_white();
  const bool found = accept(',');
  skip_white();
  return found;
}

std::string_view MacroText::take_name() {
  if (!is_name_start(peek())) return {};
  size_t length = 1;
  while (is_name_part(peek(length))) ++length;
  return take(is_name_end(peek(length)) ? length + 1 : length);
}

std::string_view MacroText::take_token() {
  const std::string_view name = take_name();
  if (macro_modes.alternate) accept('&');
  return name;
}

std::string MacroText::take_argument() {
  skip_white();
  if (at_base_prefix()) {
    size_t length = 0;
    while (length < rest_.size() && !is_separator(rest_[length])) ++length;
    return std::string{take(length)};
  }
  if (macro_modes.alternate && accept('%')) return take_expression_value();
  if (!at_quote()) return std::string{take_plain()};

  const bool stays_quoted = macro_modes.alternate && !macro_modes.strip_at && peek() != '<';
  return stays_quoted ? '"' + take_quoted() + '"' : take_quoted();
}

bool MacroText::at_keyword_argument() const {
  if (macro_modes.alternate) return false;
  for (const char c : rest_) {
    if (c == '=') return true;
    if (is_separator(c) || (macro_modes.mri && c == '\'')) break;
  }
  return false;
}

// In a number such as h'ff the apostrophe opens no quotation.
bool MacroText::at_base_prefix() const {
  return rest_.size() > 2 && rest_[1] == '\'' && is_among(util::to_lower(rest_[0]), "bdhq");
}

bool MacroText::at_quote() const {
  const char c = peek();
  return c == '"' || (c == '<' && angle_brackets_quote()) || (c == '\'' && macro_modes.alternate);
}

std::string MacroText::take_expression_value() {
  const evaluated_text result =
      evaluate_macro_expression("% operator needs absolute expression", std::string{rest_});
  take(result.length);
  return format_decimal_value(result.value);
}

// Quoted pieces that touch are joined.
std::string MacroText::take_quoted() {
  std::string value;
  while (at_quote()) {
    if (accept('<')) {
      append_bracketed(value);
    } else {
      append_string(value);
    }
  }
  return value;
}

void MacroText::append_bracketed(std::string& value) {
  for (size_t depth = 1; !at_end();) {
    if (!accept('!')) {
      if (peek() == '<') ++depth;
      if (peek() == '>' && --depth == 0) break;
    }
    value += take(1);
  }
  take(1);
}

void MacroText::append_string(std::string& value) {
  const char quote = take(1).front();
  for (bool escaped = false; !at_end();) {
    if (macro_modes.alternate && accept('!')) {
      escaped = false;
    } else if (!escaped && accept(quote) && peek() != quote) {
      return;
    } else {
      escaped = !escaped && peek() == '\\';
    }
    value += take(1);
  }
}

std::string_view MacroText::take_plain() {
  std::string awaited;  // the closing brackets, innermost last
  size_t length = 0;
  for (; length < rest_.size(); ++length) {
    const char c = rest_[length];
    if (c == ',' || (c == '<' && angle_brackets_quote())) break;
    if (util::is_blank(c) && awaited.empty()) break;
    if (c == '"' || c == '\'') {
      length = rest_.find(c, length + 1);
      if (length == npos) break;
    } else if (c == '(' || c == '[') {
      awaited += c == '(' ? ')' : ']';
    } else if (awaited.ends_with(c)) {
      awaited.pop_back();
    }
  }
  return take(length);
}

}  // namespace kel
