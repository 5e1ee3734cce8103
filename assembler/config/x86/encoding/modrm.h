// Fills the ModRM and SIB fields, and picks the register for VEX.vvvv.

#pragma once

namespace kel::x86 {

struct seg_entry;

// Returns the segment that the memory operand is in without an override, or null if there is none.
const seg_entry* build_modrm_byte();

}  // namespace kel::x86
