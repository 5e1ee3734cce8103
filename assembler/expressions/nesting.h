// Bounds the parser's recursion, by a count of levels and by the stack that the process has. When
// an expression nests too deeply it is given up with one message, and the levels around the place
// return without adding theirs.

#pragma once

#include <cstdint>

#include "assembler/expressions/expression.h"
#include "assembler/input/cursor.h"
#include "assembler/messages/messages.h"
#include "utility-library/stack_floor.h"

namespace kel {

// One level, for the length of a scope.
class NestingLevel {
 public:
  [[gnu::always_inline]] NestingLevel() {
    if (stack_floor_ == 0) stack_floor_ = util::stack_floor();
    if (++state_.depth > max_depth || util::is_below_stack_floor(stack_floor_)) give_up();
  }

  ~NestingLevel() {
    if (--state_.depth == 0) state_ = {};
  }

  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

  // If the expression was given up, makes `result` 0 and moves to the end of the statement.
  bool abandoned(expression& result) const {
    if (!state_.given_up) return false;
    result = constant_expression(0);
    skip_rest_of_statement();
    return true;
  }

  // The target goes back to the start of an operand that it cannot finish, and the text is then
  // read once more. Inside one another, such operands would double the work at each level.
  void report_bad_operand() const {
    if (++state_.bad_operands > max_bad_operands) return give_up();
    report();
  }

 private:
  static constexpr unsigned max_depth = 5000;
  static constexpr unsigned max_bad_operands = 16;

  struct parse_state {
    unsigned depth;
    unsigned bad_operands;
    bool given_up;
  };

  static void report() { kel_error("bad expression"); }

  static void give_up() {
    if (!std::exchange(state_.given_up, true)) report();
  }

  static inline constinit parse_state state_{};
  static inline constinit uintptr_t stack_floor_ = 0;  // the assembler has one thread
};

}  // namespace kel
