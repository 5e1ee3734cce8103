// Turns the fixups that are not done, and the ".reloc" entries, into the library's relocations.
// COFF keeps an addend in the field itself, so installing a relocation also changes frag bytes.

#pragma once

namespace qiv {
struct qiv_section;
}

namespace kel {

// The symbol table must be set.
void section_write_relocs(qiv::qiv_section& section);

}  // namespace kel
