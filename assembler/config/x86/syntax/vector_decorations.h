// What AVX-512 writes in braces: a write mask, zeroing or a broadcast behind an operand, and a
// rounding control as an operand of its own.

#pragma once

namespace kel::x86 {

// Records the decorations that make up the rest of the current operand. False after an error.
bool check_vector_operation(char* text);

enum class rounding_result { not_rounding, accepted, refused };

// A rounding control takes the place of an immediate, where the templates have one for it. `text`
// is at the brace.
rounding_result check_rounding_control(const char* text);

}  // namespace kel::x86
