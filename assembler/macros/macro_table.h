// The macros that are defined, by name. Their names know no letter case; those of formals do.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assembler/input/string_buffer.h"
#include "assembler/macro_modes.h"
#include "assembler/macros/formals.h"
#include "assembler/messages/messages.h"

namespace kel {

struct macro_entry {
  std::string name;  // in lower case
  source_position definition;
  string_buffer body;
  FormalList formals;
  int formal_count = 0;  // of those that were declared
};

void macro_init(macro_mode_set modes);

// Defines a macro from the operands of ".macro" and the body that follows at the cursor. A label
// before the directive is the macro's name. Null after an error, which has been reported.
const macro_entry* macro_define(std::string_view operands, std::optional<std::string_view> label);

// Takes the name in lower case.
macro_entry* macro_find(std::string_view name);

void macro_delete(std::string_view name);

}  // namespace kel
