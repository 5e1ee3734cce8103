// Copies the body of a macro or of ".irp" with its formals replaced by their values.

#pragma once

#include <optional>
#include <string_view>

#include "assembler/input/string_buffer.h"
#include "assembler/macros/formals.h"
#include "assembler/messages/messages.h"

namespace kel {

// What went wrong, for the caller to report; nothing when all is well.
using macro_error = std::optional<std::string_view>;

// Expands a macro that was defined at `definition`, where any error in its body is reported. Each
// call advances the number that "\@" stands for.
void expand_macro_body(std::string_view body, FormalList& formals, source_position definition,
                       string_buffer& out);

macro_error expand_repeated_body(std::string_view body, FormalList& formals, string_buffer& out);

}  // namespace kel
