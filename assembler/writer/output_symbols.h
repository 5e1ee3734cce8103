// Decides which symbols go into the object, and hands them to the library.

#pragma once

namespace kel {

// Takes the symbols that are not to be written off the list, and gives the library symbols of the
// others their values. Fixups must be applied first: a relocation keeps its symbol.
void select_output_symbols();

// From then on no symbol can join the list.
void set_symtab();

}  // namespace kel
