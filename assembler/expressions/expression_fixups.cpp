#include "assembler/expressions/expression_fixups.h"

namespace kel {

fixup& fixup_new_expr(frag* fragment, kel_value where, size_t size, expression& value,
                      bool pc_relative, qiv::qiv_reloc_code code) {
  // Most values are a symbol or the difference of two, which are taken as they stand.
  if (value.op == expr_op::symbol || value.op == expr_op::subtract) {
    symbol* const subtract_symbol = value.op == expr_op::subtract ? value.op_symbol : nullptr;
    return fixup_new({fragment, where, size, pc_relative, code, value.add_symbol, subtract_symbol,
                      value.add_number});
  }
  fixup_request request{fragment, where, size, pc_relative, code};
  switch (value.op) {
    case expr_op::add:
    case expr_op::absent:
    case expr_op::register_: break;
    case expr_op::symbol_rva: request.code = qiv::QIV_RELOC_RVA; [[fallthrough]];
    case expr_op::symbol: request.add_symbol = value.add_symbol; [[fallthrough]];
    case expr_op::constant: request.offset = value.add_number; break;
    case expr_op::uminus:
      request.subtract_symbol = value.add_symbol;
      request.offset = value.add_number;
      break;
    case expr_op::subtract:
      request.add_symbol = value.add_symbol;
      request.subtract_symbol = value.op_symbol;
      request.offset = value.add_number;
      break;
    default: break;
  }
  // The fixup is counted and placed before a message or a new symbol, which then name its line.
  fixup& fix = fixup_new(request);
  switch (value.op) {
    case expr_op::add:
      value = symbol_expression(expr_build_symbol(value));
      fix.add_symbol = value.add_symbol;
      break;
    case expr_op::register_: kel_error("register value used as expression"); break;
    case expr_op::absent:
    case expr_op::constant:
    case expr_op::symbol_rva:
    case expr_op::symbol:
    case expr_op::uminus:
    case expr_op::subtract: break;
    default: fix.add_symbol = &expr_build_symbol(value);
  }
  return fix;
}

}  // namespace kel
