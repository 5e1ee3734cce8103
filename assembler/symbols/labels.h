// Gives a name the current location, and decides which second definitions are allowed.

#pragma once

#include <string_view>

#include "assembler/symbols/symbol.h"

namespace kel {

// Returns the symbol that carries this definition, which after an error is not the table's.
symbol& symbol_define_label(std::string_view name);

// Makes the label a name for a place in an MRI common block. It is not written to the object.
void place_in_common_block(symbol& label, symbol& block, kel_value offset);

void report_already_defined(std::string_view name);

}  // namespace kel
