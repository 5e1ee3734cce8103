#include "assembler/expressions/expression.h"

#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {
namespace {

struct expression_symbol {
  symbol sym;
  full_symbol part;
};

// Apart from the other symbols, so that the newest can be given back.
constinit util::object_stack expression_symbols;

qiv::qiv_section* section_for(expr_op op) {
  if (op == expr_op::constant) return absolute_section;
  return op == expr_op::register_ ? register_section : expression_section;
}

}  // namespace

void expr_begin() {
  util::object_stack_begin(expression_symbols);
  expr_set_precedence();
}

void report_invalid_big(const expression& expr) {
  if (is_float(expr)) {
    kel_error("floating point number invalid");
  } else {
    kel_error("bignum invalid");
  }
}

symbol& expr_build_symbol(const expression& expr) {
  if (expr.op == expr_op::symbol && expr.add_number == 0) return *expr.add_symbol;
  if (expr.op == expr_op::big) {
    report_invalid_big(expr);
    return expr_build_symbol(constant_expression(0));
  }

  const source_position where = kel_where();
  auto& [sym, part] = *util::object_stack_new<expression_symbol>(expression_symbols);
  part.value = expr;
  part.file = where.file;
  part.line = where.line;
  sym.state = SYMBOL_OF_EXPRESSION;
  sym.name = temp_symbol_name.data();
  sym.name_length = temp_symbol_name.size();
  sym.fragment = &zero_address_frag;
  sym.section = section_for(expr.op);
  sym.full = &part;
  if (symbol_values_final && expr.op == expr_op::constant) resolve_symbol_value(sym);
  return sym;
}

symbol& expr_build_uconstant(kel_value value) {
  expression expr = constant_expression(value);
  expr.is_unsigned = true;
  return expr_build_symbol(expr);
}

symbol& expr_build_dot() {
  expression here;
  expr_current_location(here);
  return *symbol_clone_if_forward(&expr_build_symbol(here));
}

expression_symbol_mark expression_symbols_mark() {
  return {util::object_stack_alloc(expression_symbols, 0)};
}

void expression_symbols_release(expression_symbol_mark mark) {
  util::object_stack_free(expression_symbols, mark.position);
}

void expr_current_location(expression& expr) {
  if (current_section == absolute_section) {
    expr.op = expr_op::constant;
    expr.add_number = absolute_location_counter;
  } else {
    symbol_set_here(dot_symbol);
    expr.op = expr_op::symbol;
    expr.add_symbol = &dot_symbol;
    expr.add_number = 0;
  }
}

}  // namespace kel
