// Decides which symbols go into the object, and hands them to the library.

#pragma once

namespace kel {

struct symbol;

// What a pc-relative relocation names when it leads to a fixed address: a symbol at address 0 that
// is written to the table. The absolute section's own symbol is not, and linkers need an entry.
symbol& absolute_origin();

// Takes the symbols that are not to be written off the list, and gives the library symbols of the
// others their values. Fixups must be applied first: a relocation keeps its symbol.
void select_output_symbols();

// From then on no symbol can join the list.
void set_symtab();

}  // namespace kel
