// Expressions refer to symbols, not to names. So that an expression keeps the meaning it had where
// it was read, a symbol is copied before its name moves on to another value.

#pragma once

#include "assembler/symbols/symbol.h"

namespace kel {

// With `replace` the copy takes the original's place in the list and the table. Whichever of the
// two is left out of them is a shadow.
symbol& symbol_clone(symbol& original, bool replace);

// Fixes the meaning of an operand as of now: forward references in it ("." and whatever ".eqv"
// defined) are replaced by copies, and so is every expression symbol on the way to one.
symbol* symbol_clone_if_forward(symbol* sym, bool is_forward = false);

// Call this when a symbol is given a value that may hold forward references.
void symbol_note_assignment(const symbol& sym);

}  // namespace kel
