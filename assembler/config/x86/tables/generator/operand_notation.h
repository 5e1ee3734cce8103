// Understands the operand column of a table line.

#pragma once

#include <string>

#include "assembler/config/x86/tables/generator/form.h"

namespace kel::x86::generator {

// Gives `result` its operands, at those of their vector lengths that are among `wanted_lengths`.
void read_operands(const std::string& column, operand_bits wanted_lengths, form& result);

}  // namespace kel::x86::generator
