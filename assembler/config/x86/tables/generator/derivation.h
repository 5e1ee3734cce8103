// Works out the attributes that follow from the encoding and the operands of a form.

#pragma once

#include <optional>
#include <string>

#include "assembler/config/x86/tables/generator/form.h"

namespace kel::x86::generator {

// What VEX.vvvv holds in a VEX or EVEX form, as `vvvv_kind` names it.
std::optional<std::string> vvvv_role(const form& subject);

void derive_attributes(form& subject);

}  // namespace kel::x86::generator
