// Brings the modules to the point where the first source file can be read.

#pragma once

#include <span>

#include "assembler/driver/options.h"

namespace kel {

// Starts the modules that need no output file.
void start_modules();

// These need the output file, and are called in this order.
void define_initial_symbols(std::span<const defsym_entry> defsym_list);
void open_standard_sections();

}  // namespace kel
