// Expressions refer to symbols, not to names. So that an expression keeps the meaning it had where
// it was read, a symbol is copied before its name moves on to another value.

#pragma once

#include "assembler/symbols/symbol.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {

// With `replace` the copy takes the original's place in the list and the table. Whichever of the
// two is left out of them is a shadow.
symbol& symbol_clone(symbol& original, bool replace);

// Until a symbol is made a forward reference, "." is the only one, and no value can hold it.
inline constinit bool forward_symbols_exist = false;

// The walk over the operand's value, for when a forward reference may be in it.
symbol* symbol_clone_forward_operands(symbol& sym, bool is_forward);

// Fixes the meaning of an operand as of now: forward references in it ("." and whatever ".eqv"
// defined) are replaced by copies, and so is every expression symbol on the way to one. Most
// operands are named before any forward reference exists, which is told without a call.
inline symbol* symbol_clone_if_forward(symbol* sym, bool is_forward = false) {
  if (sym == nullptr) return nullptr;
  if (!is_forward && !forward_symbols_exist && sym != &dot_symbol) return sym;
  return symbol_clone_forward_operands(*sym, is_forward);
}

// Call this when a symbol is given a value that may hold forward references.
void symbol_note_assignment(const symbol& sym);

}  // namespace kel
