// Which prefixes the chosen template tolerates, and which it or an option adds.

#pragma once

namespace kel::x86 {

// False after an error that drops the instruction.
bool apply_prefix_rules();

// A VEX or EVEX prefix takes the place of most others, and tolerates none of them.
bool check_prefixes_before_vex();

}  // namespace kel::x86
