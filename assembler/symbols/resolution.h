// Works out the value and the section of a symbol from its value expression. Until the addresses of
// all frags are fixed this gives provisional values and may be repeated at will; afterwards it
// stores each value once, and reports what is wrong with it.

#pragma once

#include "assembler/symbols/symbol.h"

namespace kel {

// Set by the writer once no frag can move any more.
inline constinit bool symbol_values_final = false;

// The address of a resolved mini record is answered without a call.
kel_value resolve_any_symbol_value(symbol& sym);
inline kel_value resolve_symbol_value(symbol& sym) {
  const bool holds_address = symbol_is_mini(sym) && symbol_is_resolved(sym);
  return holds_address ? sym.local_value : resolve_any_symbol_value(sym);
}

// Reports that `op` cannot be applied to operands of these sections, in the value of `sym`.
void report_op_error(const symbol& sym, const symbol* left, expr_op op, const symbol& right);

}  // namespace kel
