// Understands the columns of a table line, as instructions/README.md describes them.

#pragma once

#include "assembler/config/x86/tables/generator/form.h"
#include "assembler/config/x86/tables/generator/table_reader.h"

namespace kel::x86::generator {

// The form of `line`, with those of its vector lengths that are among `wanted_lengths`.
form read_form(const table_line& line, operand_bits wanted_lengths = op::vector_sizes);

}  // namespace kel::x86::generator
