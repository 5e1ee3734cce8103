// Decides what remains of each fixup for the linker, once all symbols have their final values.

#pragma once

namespace qiv {
struct qiv_section;
}

namespace kel {

// Points fixups at a section's symbol plus an offset wherever they need not name their own symbol,
// so that local labels can stay out of the symbol table.
void adjust_reloc_syms(qiv::qiv_section& section);

// Folds what is known into each fixup and writes its field. One that is not `done` afterwards needs
// a relocation.
void section_apply_fixups(qiv::qiv_section& section);

}  // namespace kel
