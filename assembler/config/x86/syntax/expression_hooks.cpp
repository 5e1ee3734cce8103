// What the target adds to expressions: registers, the operands of Intel syntax, its floating-point
// formats, and the symbol of the global offset table.

#include <algorithm>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/syntax/intel_words.h"
#include "assembler/config/x86/syntax/register_names.h"
#include "assembler/expressions/ieee_float.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/cursor.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

using x86::target;

constexpr std::string_view got_name = "_GLOBAL_OFFSET_TABLE_";

void take_register(x86::parsed_register parsed, expression& result) {
  input_position = parsed.end;
  if (parsed.is_bad()) {
    result.op = expr_op::illegal;
    return;
  }
  result.op = expr_op::register_;
  result.add_number = x86::register_row(*parsed.reg);

  // Until a register has been seen where it could be assigned, no operand need be looked up as an
  // equate to one.
  if (x86::insn.current_operand < 0 && !target.allow_pseudo_reg &&
      !target.register_equates_possible) {
    x86::change_target().register_equates_possible = true;
  }
}

}  // namespace

bool md_parse_name_operand(std::string_view name, expression& result) {
  const bool is_quoted = name.data() + name.size() != input_position;
  if (!is_quoted) {
    const x86::parsed_register parsed = x86::parse_register_operand(input_position - name.size());
    if (parsed && parsed.end >= input_position) {
      take_register(parsed, result);
      return true;
    }
  }
  if (!target.intel_syntax) return false;

  if (name == "$") {
    expr_current_location(result);
    return true;
  }
  const std::optional<kel_value> size = x86::intel_type_size(name);
  if (!size) return false;
  result.op = expr_op::constant;
  result.add_number = *size;
  return true;
}

// Without Intel syntax there are no operator words or type names, and without naked registers a
// register is named with its '%', which no name holds. Only an equate could still be a register.
bool i386_names_are_symbols() {
  return !target.intel_syntax && !target.allow_naked_reg && !target.register_equates_possible;
}

void md_operand(expression& result) {
  if (*input_position == '%') {
    if (const auto parsed = x86::parse_register_name(input_position)) take_register(parsed, result);
  } else if (*input_position == '[' && i386_index_operator_active()) {
    x86::parse_brackets(result);
  }
}

float_literal md_float_literal(char type) {
  return ieee_float_to_bytes(type, word_order::least_significant_first);
}

symbol* md_resolve_undefined_name(std::string_view name) {
  if (name != got_name) return nullptr;
  if (target.got_symbol == nullptr) {
    if (symbol_find_name(name) != nullptr) kel_error("GOT already in symbol table");
    x86::change_target().got_symbol =
        &symbol_create_listed(name, undefined_section, &zero_address_frag, 0);
  }
  return target.got_symbol;
}

}  // namespace kel
