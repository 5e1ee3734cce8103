// A cursor over the text of a macro's definition, call or body, with the two things that are read
// from all of them: names and arguments.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kel {

class MacroText {
 public:
  explicit MacroText(std::string_view text) : rest_(text) {}

  bool at_end() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  // NUL beyond the end.
  char peek(size_t ahead = 0) const { return ahead < rest_.size() ? rest_[ahead] : '\0'; }

  std::string_view take(size_t count) {
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  bool accept(char c) { return rest_.starts_with(c) && !take(1).empty(); }
  bool accept(std::string_view text) {
    return rest_.starts_with(text) && !take(text.size()).empty();
  }

  void skip_white();

  // Skips blanks, at most one comma, and blanks again. True when there was a comma.
  bool skip_comma();

  // Empty when no name is next.
  std::string_view take_name();

  // The same, but in alternate mode also skips the '&' that may join a name to what follows.
  std::string_view take_token();

  // The value of the next argument, without the quotes or brackets that only delimit it.
  std::string take_argument();

  // Whether the next argument has the form "name=value".
  bool at_keyword_argument() const;

 private:
  bool at_base_prefix() const;
  bool at_quote() const;
  std::string take_expression_value();
  std::string take_quoted();
  void append_bracketed(std::string& value);
  void append_string(std::string& value);
  std::string_view take_plain();

  std::string_view rest_;
};

}  // namespace kel
