// Call-frame advances in their smallest form. A compiler that spells out a frame section in data
// directives cannot know the distances, so it writes every advance as DW_CFA_advance_loc4. The data
// of those sections is watched for that pattern, and the advance is shrunk at once when its operand
// is known, else during relaxation.

#pragma once

#include "assembler/fragments/frag.h"

namespace kel {

struct expression;

// The size to pass for LEB128 data.
inline constexpr int eh_frame_leb128_size = -1;

// The section that was last found not to be watched, and the slow half of the function below.
inline constinit const qiv::qiv_section* eh_frame_unwatched_section = nullptr;
bool eh_frame_watch_data(const expression& value, int& size);

// Called before `size` bytes of data are emitted. True when the value was taken over and nothing
// must be emitted; otherwise `size` may have been lowered.
inline bool eh_frame_check_advance(const expression& value, int& size) {
  return current_section != eh_frame_unwatched_section && eh_frame_watch_data(value, size);
}

// Relaxation of CFA-advance frags: the first size, the growth in one pass, and the final bytes. An
// advance of zero loses its opcode too, and has the size -1.
kel_signed eh_frame_estimate_size_before_relax(frag& fragment);
kel_signed eh_frame_relax_frag(frag& fragment);
void eh_frame_convert_frag(frag& fragment);

}  // namespace kel
