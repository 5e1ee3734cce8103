// Bounds what one name may cost. Every scheme can refer back to earlier text, so a few hundred
// bytes can stand for terabytes of output, or for as many steps that print nothing. A demangler
// therefore pays for each byte that it reads or writes and for each step that it takes, and refuses
// the name when the budget is gone.

#pragma once

#include <cstddef>
#include <cstdint>

#include "utility-library/stack_floor.h"

namespace util {

inline constexpr unsigned demangle_nesting_limit = 1024;

class WorkBudget {
 public:
  // Enough for some megabytes of text, and spent in a fraction of a second.
  static constexpr size_t allowance = size_t{1} << 23;

  // False from the first cost that could not be met.
  bool ok() const { return left_ != 0; }
  void exhaust() { left_ = 0; }

  bool spend(size_t cost = 1) {
    left_ = cost < left_ ? left_ - cost : 0;
    return ok();
  }

 private:
  friend class NestingLevel;

  size_t left_ = allowance;
  unsigned depth_ = 0;
  uintptr_t stack_floor_ = 0;
};

// One level of a recursion that the name controls. Going too deep exhausts the budget, so that a
// parser which backtracks cannot mistake it for a wrong guess. A count of levels cannot tell how
// deep is too deep on its own, since frames differ in size between builds and stacks between
// threads, so the stack that is left is watched too.
class NestingLevel {
 public:
  explicit NestingLevel(WorkBudget& budget, unsigned limit = demangle_nesting_limit)
      : budget_(budget) {
    if (budget_.depth_++ == 0) budget_.stack_floor_ = stack_floor();
    if (budget_.depth_ > limit || is_below_stack_floor(budget_.stack_floor_)) budget_.exhaust();
    budget_.spend();
  }
  ~NestingLevel() { --budget_.depth_; }

  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

  bool ok() const { return budget_.ok(); }

 private:
  WorkBudget& budget_;
};

}  // namespace util
