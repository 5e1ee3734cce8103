// Stabs: 12-byte debugging entries in ".stab" with their strings in ".stabstr". A compiler writes
// them as directives, and with --gstabs the assembler makes them for its own source.

#pragma once

#include <string_view>

#include "assembler/values.h"

namespace kel {

// Appends a text to the string section of that name, and returns its offset there. The name need
// not outlive the call.
kel_value stab_string_offset(std::string_view text, std::string_view string_section_name);
}  // namespace kel
