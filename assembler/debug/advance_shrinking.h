// Call-frame advances in their smallest form. A compiler that spells out a frame section in data
// directives cannot know the distances, so it writes every advance as DW_CFA_advance_loc4. The data
// of those sections is watched for that pattern, and the advance is shrunk at once when its operand
// is known, else during relaxation.

#pragma once

#include "assembler/fragments/frag.h"

namespace kel {

// Relaxation of CFA-advance frags: the first size, the growth in one pass, and the final bytes. An
// advance of zero loses its opcode too, and has the size -1.
kel_signed eh_frame_estimate_size_before_relax(frag& fragment);
kel_signed eh_frame_relax_frag(frag& fragment);
void eh_frame_convert_frag(frag& fragment);

}  // namespace kel
