// Positions in a section for debug information, which remembers very many of them: a position is
// far cheaper than a label, and one is made only where an expression needs it.

#pragma once

#include "assembler/fragments/frag.h"
#include "assembler/fragments/frag_position.h"

namespace kel {

inline frag_position current_position() { return {current_frag, frag_current_offset()}; }

frag_position section_start(const qiv::qiv_section* section);
frag_position section_end(const qiv::qiv_section* section);

symbol& label_at(qiv::qiv_section* section, frag_position position);

// The size of a frag's fixed part, which for the last frag of a subsection is still growing.
kel_value get_frag_fix(const frag& fragment, const qiv::qiv_section* section);

// Whether a closed frag ends in anything that may take room.
inline bool has_variable_part(const frag& fragment) {
  return fragment.kind != frag_kind::fill || (fragment.offset != 0 && fragment.variable_size != 0);
}

enum class code_gap { none, certain, undecided };

// Whether bytes lie between a position and a later one. The answer does not depend on where frags
// without a variable part happen to end, so a listing, which ends one at each line, cannot alter
// it. A place where relaxation may insert bytes counts as a variable part.
code_gap gap_between(frag_position from, frag_position to);

}  // namespace kel
