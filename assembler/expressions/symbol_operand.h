// What the parser makes of an operand that names a symbol. The short ways to data operands take
// most of their names through it, so it is inline, and what they give is what the parser gives.

#pragma once

#include <cstdint>

#include "assembler/expressions/expression.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/cursor.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/symbol.h"

namespace kel {

// Tells an operand whether others were read inside it.
inline constinit uint32_t expr_operands_begun = 0;

// The value of an operand that names the symbol: its number, where it is a constant already, its
// register, or the symbol itself.
[[gnu::always_inline]] inline void expr_refer_to_symbol(symbol& sym, expression& result,
                                                        expr_mode mode) {
  result.op_symbol = nullptr;
  if (mode != expr_mode::defer) {
    // A value that is still an expression is provisional, whatever section it has been given.
    if (sym.section == absolute_section && symbol_is_constant(sym) && !S_FORCE_RELOC(sym, false)) {
      result.extra_bit = symbol_is_negative(sym);
      result.op = expr_op::constant;
      result.add_symbol = nullptr;
      result.add_number = S_GET_VALUE(sym);
      return;
    }
    if (sym.section == register_section) {
      result.op = expr_op::register_;
      result.add_symbol = nullptr;
      result.add_number = S_GET_VALUE(sym);
      return;
    }
  }
  result.op = expr_op::symbol;
  result.add_symbol = &sym;
  result.add_number = 0;
}

// `expr_operand` for the symbol that a name has led to, with `input_position` behind the name:
// the three results that a symbol gives, finished as every operand is.
[[gnu::always_inline]] inline qiv::qiv_section* expr_symbol_operand(symbol& sym, expression& result,
                                                                    expr_mode mode) {
  result.is_unsigned = true;
  result.extra_bit = false;
  ++expr_operands_begun;
  expr_refer_to_symbol(sym, result, mode);
  skip_all_blanks();
  if (result.op != expr_op::symbol) {
    return result.op == expr_op::register_ ? register_section : absolute_section;
  }
  symbol_mark_used(sym);
  if (mode != expr_mode::defer) result.add_symbol = symbol_clone_if_forward(&sym);
  return result.add_symbol->section;
}

}  // namespace kel
