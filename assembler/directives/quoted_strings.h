// Strings in double quotes, with their escapes, and the directives that store them.

#pragma once

#include <optional>
#include <string_view>

namespace kel {

// The next character of the string that the cursor is in; nothing at the string's end.
std::optional<char> string_next_char();

// Read a quoted operand into a lasting copy, which is followed by a NUL. Anything else is an error,
// and the rest of the statement is skipped. The second also refuses a string that holds a NUL.
std::optional<std::string_view> copy_quoted_string();
std::optional<std::string_view> copy_nul_free_string();

// Stores one character in the current section, as an element of 8, 16, 32 or 64 bits.
void stringer_append_char(char c, int width);

// The argument of `s_ascii` is the width of an element in bits, plus this for a final zero.
inline constexpr int string_terminated = 1;

void s_ascii(int form);

}  // namespace kel
