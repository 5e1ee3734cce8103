// All that the input and the macros know of conditional assembly. A conditional that a file or an
// expansion opens must be closed in it: when either ends, those it left open are reported or
// dropped.

#pragma once

namespace kel {

inline constexpr int all_macro_levels = -1;

// Of the conditionals opened at this `macro_nesting` or deeper: reports the innermost if any is
// still open; drops them all.
void cond_finish_check(int macro_level);
void cond_exit_macro(int macro_level);

}  // namespace kel
