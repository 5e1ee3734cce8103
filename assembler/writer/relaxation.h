// Gives every frag its address. A variable part that grows moves everything behind it, which can
// make another grow, so each section is passed over until nothing in it moves. Sizes may depend on
// labels of other sections too, so the sections are swept until none of them changes. A branch
// over an alignment waits for what lies in front of it only in the first passes, so that passes do
// not grow with the code; after the first, a pass visits only the frags that can change, and gives
// each the address and state that a visit of every frag in order would.

#pragma once

#include "assembler/fragments/frag.h"

namespace kel {

// The chains must be joined.
void relax_sections();

// One sweep over one section. Whether a frag moved, or a size must be looked at again.
bool relax_section(qiv::qiv_section& section, uint32_t sweep);

// For tests: called after each pass over a section, when its frags have that pass's addresses.
using relaxation_observer = void (*)(const qiv::qiv_section& section);
inline constinit relaxation_observer relaxation_pass_observer = nullptr;

// How many times a pass has asked a frag for its growth, for a test of how the work grows.
inline constinit uint64_t relaxation_visits = 0;

// Moves a branch along the target's table of states until it reaches, and returns its growth.
kel_signed frag_relax_by_table(const qiv::qiv_section* section, frag& fragment, kel_signed stretch);

// Reports, once for each alignment frag, that its pattern does not divide its padding.
void report_uneven_padding(const frag& fragment, kel_value padding);

}  // namespace kel
