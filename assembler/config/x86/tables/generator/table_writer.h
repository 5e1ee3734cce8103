// Writes the finished forms as the C++ definitions that mnemonic_index.h declares.

#pragma once

#include <string>
#include <vector>

#include "assembler/config/x86/tables/generator/form.h"

namespace kel::x86::generator {

std::string table_source(std::vector<form> forms);

}  // namespace kel::x86::generator
