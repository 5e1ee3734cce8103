// The pattern is read once, while the set of places in the text that it can have reached is carried
// along. Nothing is ever tried twice, so no pattern takes more than its length times the text's.

#include "utility-library/wildcard.h"

#include <bitset>
#include <optional>
#include <vector>

#include "utility-library/characters.h"

namespace util {
namespace {

using CharacterSet = std::bitset<256>;

class Matcher {
 public:
  Matcher(std::string_view pattern, std::string_view text, wildcard_flags flags)
      : pattern_(pattern), text_(text), flags_(flags), reached_(text.size() + 1) {
    reached_[0] = true;
  }

  bool matches() {
    while (!pattern_.empty()) {
      if (!match_element()) return false;
    }
    for (size_t i = 0; i < text_.size() && flags_.has(WILDCARD_LEADING_DIRECTORY); ++i) {
      if (reached_[i] && text_[i] == '/') return true;
    }
    return reached_.back();
  }

 private:
  bool accept(char c) {
    if (!pattern_.starts_with(c)) return false;
    pattern_.remove_prefix(1);
    return true;
  }

  uint8_t folded(char c) const {
    return static_cast<uint8_t>(flags_.has(WILDCARD_CASE_FOLD) ? to_lower(c) : c);
  }

  // Nothing at the end of the pattern.
  std::optional<uint8_t> take_literal() {
    if (!flags_.has(WILDCARD_NO_ESCAPE)) accept('\\');
    if (pattern_.empty()) return std::nullopt;
    const char c = pattern_.front();
    pattern_.remove_prefix(1);
    return folded(c);
  }

  std::optional<CharacterSet> take_bracket_expression() {
    const bool negated = accept('!') || accept('^');
    CharacterSet members;
    do {
      const auto low = take_literal();
      const bool is_range = !pattern_.starts_with("-]") && accept('-');
      const auto high = is_range ? take_literal() : low;
      if (!low || !high) return std::nullopt;
      for (unsigned c = *low; c <= *high; ++c) members.set(c);
    } while (!accept(']'));
    return negated ? ~members : members;
  }

  bool is_leading_period(size_t i) const {
    return flags_.has(WILDCARD_PERIOD) && text_[i] == '.' &&
           (i == 0 || (flags_.has(WILDCARD_PATH_NAME) && text_[i - 1] == '/'));
  }

  bool needs_literal(size_t i) const {
    return is_leading_period(i) || (flags_.has(WILDCARD_PATH_NAME) && text_[i] == '/');
  }

  template <typename Test>
  void match_one_character(Test test) {
    for (size_t i = text_.size(); i-- > 0;) reached_[i + 1] = reached_[i] && test(i);
    reached_[0] = false;
  }

  void match_any_run() {
    for (size_t i = 0; i < text_.size(); ++i) {
      if (is_leading_period(i)) reached_[i] = false;
      if (reached_[i] && !needs_literal(i)) reached_[i + 1] = true;
    }
  }

  // False when the pattern is malformed.
  bool match_element() {
    if (accept('*')) {
      match_any_run();
    } else if (accept('?')) {
      match_one_character([&](size_t i) { return !needs_literal(i); });
    } else if (accept('[')) {
      const auto members = take_bracket_expression();
      if (!members) return false;
      match_one_character(
          [&](size_t i) { return !needs_literal(i) && (*members)[folded(text_[i])]; });
    } else {
      const auto literal = take_literal();
      if (!literal) return false;
      match_one_character([&](size_t i) { return folded(text_[i]) == *literal; });
    }
    return true;
  }

  std::string_view pattern_;
  std::string_view text_;
  wildcard_flags flags_;
  std::vector<bool> reached_;
};

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text, wildcard_flags flags) {
  return Matcher{pattern, text, flags}.matches();
}

}  // namespace util
