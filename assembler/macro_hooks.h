// All that the statement reader and the directive table know of macros. A statement whose name is
// no directive may call a macro, and is then replaced by its expansion; the directives that define
// macros and repeat blocks are handled by the macros themselves, which read statements in turn.

#pragma once

#include <optional>
#include <string_view>

namespace kel {

class string_buffer;

// Until this is set, no statement need be looked up as a macro call.
inline constinit bool any_macro_defined = false;

// Recognises a statement as the call of a macro, and produces its expansion. Takes a statement
// whose first name is in lower case. Nothing when that names no macro. A call whose arguments
// cannot be matched to the formals is reported, and expands to no text.
std::optional<string_buffer> macro_expand_call(std::string_view statement);

// The directives that define, leave and forget macros.

// The arguments of `s_endm`, which sees only the ends that close nothing.
inline constexpr int end_of_macro = 0;
inline constexpr int end_of_repeat = 1;

void s_macro(int);
void s_endm(int block);
void s_mexit(int);
void s_purgem(int);
void s_altmacro(int on);

// ".rept", ".irp" and ".irpc". The arguments of `s_irp`.
inline constexpr int for_each_argument = 0;
inline constexpr int for_each_character = 1;

void s_rept(int);
void s_irp(int unit);

}  // namespace kel
