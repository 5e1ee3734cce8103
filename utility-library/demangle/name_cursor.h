// The reading position in a mangled name. Past the end it sees NUL, which no grammar accepts, so a
// parser needs no bounds checks of its own. Each byte is paid for every time that it is read.

#pragma once

#include <string_view>

#include "utility-library/demangle/work_budget.h"

namespace util {

class NameCursor {
 public:
  explicit NameCursor(std::string_view name = {}) : name_(name) {}

  WorkBudget& budget() { return budget_; }

  size_t position() const { return position_; }
  size_t remaining() const { return name_.size() - position_; }
  bool at_end() const { return remaining() == 0; }
  std::string_view rest() const { return name_.substr(position_); }
  std::string_view since(size_t start) const { return name_.substr(start, position_ - start); }

  char at(size_t position) const { return position < name_.size() ? name_[position] : '\0'; }
  char peek(size_t ahead = 0) const { return at(position_ + ahead); }
  bool looking_at(std::string_view text) const { return rest().starts_with(text); }
  bool looking_at_one_of(std::string_view set) const { return set.find(peek()) != set.npos; }

  void seek(size_t position) { position_ = position < name_.size() ? position : name_.size(); }

  // Fewer bytes when the name ends first.
  std::string_view take(size_t count) {
    const std::string_view taken = name_.substr(position_, count);
    position_ += taken.size();
    budget_.spend(taken.size());
    return taken;
  }

  template <typename Test>
  std::string_view take_while(Test test) {
    size_t count = 0;
    while (count < remaining() && test(peek(count))) ++count;
    return take(count);
  }

  void skip(size_t count = 1) { take(count); }
  char next() { return at_end() ? '\0' : take(1).front(); }
  bool accept(char c) { return peek() == c && !take(1).empty(); }
  bool accept(std::string_view text) { return looking_at(text) && !take(text.size()).empty(); }

 private:
  std::string_view name_;
  size_t position_ = 0;
  WorkBudget budget_;
};

// A row of a table that turns codes into source text.
struct mangled_spelling {
  std::string_view code;
  std::string_view text;
};

// Consumes the code of the first row that stands at the cursor. Null when none does.
template <typename Row, size_t count>
const Row* accept_code(NameCursor& in, const Row (&table)[count]) {
  for (const Row& row : table) {
    if (in.accept(row.code)) return &row;
  }
  return nullptr;
}

}  // namespace util
