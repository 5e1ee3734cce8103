// The directives that define, leave and forget macros.

#pragma once

namespace kel {

// The arguments of `s_endm`, which sees only the ends that close nothing.
inline constexpr int end_of_macro = 0;
inline constexpr int end_of_repeat = 1;

void s_macro(int);
void s_endm(int block);
void s_mexit(int);
void s_purgem(int);
void s_altmacro(int on);

}  // namespace kel
