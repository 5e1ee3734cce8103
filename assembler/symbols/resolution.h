// Works out the value and the section of a symbol from its value expression. Until the addresses of
// all frags are fixed this gives provisional values and may be repeated at will; afterwards it
// stores each value once, and reports what is wrong with it.

#pragma once

#include "assembler/symbols/symbol.h"

namespace kel {

// Set by the writer once no frag can move any more.
inline constinit bool symbol_values_final = false;

kel_value resolve_symbol_value(symbol& sym);

// Reports that `op` cannot be applied to operands of these sections, in the value of `sym`.
void report_op_error(const symbol& sym, const symbol* left, expr_op op, const symbol& right);

}  // namespace kel
