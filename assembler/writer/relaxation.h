// Gives every frag its address. A variable part that grows moves everything behind it, which can
// make another grow, so each section is passed over until nothing in it moves. Sizes may depend on
// labels of other sections too, so the sections are swept until none of them changes.

#pragma once

#include "assembler/fragments/frag.h"

namespace kel {

// The chains must be joined.
void relax_sections();

// Moves a branch along the target's table of states until it reaches, and returns its growth.
kel_signed frag_relax_by_table(const qiv::qiv_section* section, frag& fragment, kel_signed stretch);

// Reports, once for each alignment frag, that its pattern does not divide its padding.
void report_uneven_padding(const frag& fragment, kel_value padding);

}  // namespace kel
