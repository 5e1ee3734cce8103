// Takes the body of a block directive out of the input, unassembled.

#pragma once

#include <optional>
#include <string_view>

#include "assembler/input/string_buffer.h"

namespace kel {

// The directives that open and close a block, in capitals and without their dots.
struct block_keywords {
  std::string_view start;
  std::string_view end;
};

inline constexpr block_keywords macro_keywords{"MACRO", "ENDM"};

// Every kind of repeat block ends with ".endr", so each of them counts as a start.
inline constexpr block_keywords repeat_keywords{"REPT", "ENDR"};

// The text from the cursor up to the end keyword that matches; the cursor is left after that
// statement. Nothing when the input ends first.
std::optional<string_buffer> macro_collect_body(block_keywords keywords);

}  // namespace kel
