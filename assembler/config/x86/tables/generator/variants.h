// Makes all the forms that the table lines stand for: those of each vector length, the rounding
// forms, the x, y and z spellings, and the VEX twins of the SSE instructions.

#pragma once

#include <vector>

#include "assembler/config/x86/tables/generator/form.h"
#include "assembler/config/x86/tables/generator/table_reader.h"

namespace kel::x86::generator {

std::vector<form> make_forms(const std::vector<table_line>& lines);

}  // namespace kel::x86::generator
