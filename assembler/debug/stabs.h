// Stabs: 12-byte debugging entries in ".stab" with their strings in ".stabstr". A compiler writes
// them as directives, and with --gstabs the assembler makes them for its own source.

#pragma once

#include <string_view>

#include "assembler/values.h"

namespace kel {

// The arguments of `s_stab` and `s_xstab`: the last letter of the directive's name.
inline constexpr int stab_with_string = 's';
inline constexpr int stab_with_number = 'n';
inline constexpr int stab_at_dot = 'd';

void s_stab(int kind);
void s_xstab(int kind);

// Appends a text to the string section of that name, and returns its offset there. The name need
// not outlive the call.
kel_value stab_string_offset(std::string_view text, std::string_view string_section_name);

// The entries for the assembler's own source. Call them only when the debug kind is stabs: at the
// start of each input file, before each instruction, and for ".func" and ".endfunc".
void stab_start_file();
void stab_emit_line();
void stab_begin_function(std::string_view name, std::string_view start_label);
void stab_end_function(std::string_view name, std::string_view start_label);

}  // namespace kel
