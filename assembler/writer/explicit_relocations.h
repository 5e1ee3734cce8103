// The relocations of ".reloc" (directives/reloc_list), once all values are final: each entry is
// resolved and filed under the section that its offset lies in.

#pragma once

#include <span>

#include "assembler/directives/reloc_list.h"

namespace kel {

void reloc_list_resolve();

// The resolved entries of one section, in the order of their directives.
std::span<const reloc_list_entry> reloc_list_of(qiv::qiv_section* section);

}  // namespace kel
