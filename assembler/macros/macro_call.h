// Recognises a statement as the call of a macro, and produces its expansion.

#pragma once

#include <optional>
#include <string_view>

#include "assembler/input/string_buffer.h"

namespace kel {

// Takes a statement whose first name is in lower case. Nothing when that names no macro. A call
// whose arguments cannot be matched to the formals is reported, and expands to no text.
std::optional<string_buffer> macro_expand_call(std::string_view statement);

}  // namespace kel
