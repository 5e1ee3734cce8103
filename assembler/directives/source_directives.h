// The directives that declare which file, line and function the source belongs to.

#pragma once

namespace kel {

// The argument of `s_file` and `s_linefile` in the forms that preprocessors write.
inline constexpr int from_preprocessor = 1;

void s_file(int form);
void s_linefile(int form);

// The arguments of `s_func`.
inline constexpr int function_start = 0;
inline constexpr int function_end = 1;

void s_func(int boundary);

}  // namespace kel
