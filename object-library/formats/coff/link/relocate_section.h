// Applies the relocations of an input section to its contents. The back end says what each type
// adds to the address of its symbol.

#pragma once

#include "object-library/formats/coff/link/link_state.h"

namespace qiv {

// The symbols are those that the state holds, and the relocations' indexes have been checked.
bool _qiv_coff_generic_relocate_section(coff_final_link_state& state, qiv_section& section,
                                        MutableBytes contents,
                                        std::span<const coff_reloc_entry> relocs);

// An i386 field holds only its addend, so a relocatable link leaves it as it is.
bool coff_i386_relocate_section(coff_final_link_state& state, qiv_section& section,
                                MutableBytes contents, std::span<const coff_reloc_entry> relocs);

}  // namespace qiv
