// The symbol that stands for a section's start, which relocations and debugging information name
// in place of a local label. It is made the first time it is asked for and kept in the section's
// `section_info`, and a label of the section's own name serves as it where it can.

#pragma once

#include "assembler/symbols/symbol.h"
#include "object-library/core/section.h"

namespace kel {

symbol& section_symbol(qiv::qiv_section* section);

}  // namespace kel
