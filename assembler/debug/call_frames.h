// Call-frame information, as the rest of the assembler sees it. The ".cfi_*" directives say how to
// find the caller's frame at each address of a function; at the end of assembly that becomes
// ".eh_frame", ".debug_frame" or both.

#pragma once

#include <cstdint>

#include "assembler/values.h"

namespace kel {

// For the target's initial instructions. They are added to the open entry of the current
// subsection, and registers go by their DWARF numbers.
void cfi_add_CFA_def_cfa(uint32_t reg, kel_signed offset);
void cfi_add_CFA_offset(uint32_t reg, kel_signed offset);

// Emits the frame sections, after `dwarf2_finish`.
void cfi_finish();

}  // namespace kel
