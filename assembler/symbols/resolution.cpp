/*
 * Turns a symbol's value expression into a number and a section by walking its operands bottom up.
 * `resolution_rules` answers at once for symbols that need no visit. For the others the walk
 * evaluates the operands first, and `evaluate` then combines their values according to the
 * operator. Results pass through `finish`, which sets the section in every pass but stores the
 * value and marks the symbol resolved only once `symbol_values_final` is set. Equates that the
 * linker must complete keep their expression, and `stored_value` adds such chains up later.
 */
#include "assembler/symbols/resolution.h"

#include "assembler/expression_arithmetic.h"
#include "assembler/fragments/frag_position.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/operand_walk.h"

namespace kel {
namespace {

// What one symbol's value comes to.
struct outcome {
  kel_value value;
  qiv::qiv_section* section;
  // False makes `finish` report the symbol once values are final, unless it lies in
  // `expression_section`.
  bool resolved;
  bool keeps_expression = false;  // the value is not stored, even when it is final
};

// An operand that has been visited.
struct operand {
  symbol& sym;
  kel_value value;

  bool is_absolute() const { return sym.section == absolute_section; }
};

// Whether it is for the operands to decide the symbol's section.
bool is_open(const qiv::qiv_section* section) {
  return section == expression_section || section == undefined_section;
}

// A symbol in `expression_section` that did not resolve is left unmarked, so the next request
// evaluates it again. In another section it is reported and then marked all the same, so the
// message comes once.
kel_value finish(symbol& sym, const outcome& result) {
  S_SET_SEGMENT(sym, result.section);
  if (!symbol_values_final) return result.value;

  // `S_SET_VALUE` turns the expression into a constant, which would lose the target of an equate
  // that has to stay symbolic.
  if (!result.keeps_expression) S_SET_VALUE(sym, result.value);
  if (!result.resolved) {
    if (sym.section == expression_section) return result.value;
    kel_error("can't resolve value for symbol `%s'", S_GET_NAME(sym));
  }
  symbol_mark_resolved(sym);
  return result.value;
}

// `local_value` changes meaning here, from a place within the frag to an address. The resolved
// mark is set along with it, since translating the value a second time would count the frag's
// address twice.
kel_value resolve_mini_record(symbol& sym) {
  if (symbol_is_resolved(sym)) return sym.local_value;
  const kel_value address = position_address(*sym.fragment, sym.local_value);
  if (symbol_values_final) {
    sym.local_value = address;
    symbol_mark_resolved(sym);
  }
  return address;
}

// The value of a resolved symbol, which may be an equate that stayed symbolic.
kel_value stored_value(const symbol& start) {
  kel_value sum = 0;
  const symbol* sym = &start;
  // With a = b + 4, b = c + 2 and c a constant 0x100, the sum runs 4, 6 and ends as 0x106. A link
  // that is not resolved, or an end that is not a number, makes the whole answer 0.
  while (symbol_is_equated(*sym)) {
    sum += sym->full->value.add_number;
    sym = sym->full->value.add_symbol;
    if (symbol_is_mini(*sym)) return sum + sym->local_value;
    if (!symbol_is_resolved(*sym)) return 0;
  }
  return symbol_is_constant(*sym) ? sum + sym->full->value.add_number : 0;
}

// Reached when the walk meets a symbol that is still open on its own path. The result is 0, and
// once values are final that 0 also replaces the expression, so `leave` later finds a resolved
// constant here.
kel_value break_definition_loop(symbol& sym) {
  if (symbol_values_final) kel_error("symbol definition loop encountered at `%s'", S_GET_NAME(sym));
  return finish(sym, {0, sym.section, true});
}

outcome evaluate_constant(const symbol& sym, kel_value number) {
  return {position_address(*sym.fragment, number),
          sym.section == expression_section ? absolute_section : sym.section, true};
}

// Whether relocations against an equate must be made against its target.
bool stays_symbolic(const symbol& sym, const symbol& target) {
  // The final place of such a target is not known here, so the equate has to go on naming it, in
  // provisional passes too.
  if (!S_IS_DEFINED(target) || qiv::qiv_is_common(target.section) || S_IS_WEAK(target)) return true;
  if (!symbol_values_final || target.section == absolute_section) return false;

  // Such an equate is not written to the object, and other objects may need this one.
  if (S_IS_EXTERNAL(sym) || (S_IS_WEAK(sym) && !S_IS_WEAKREFR(sym))) return false;
  return (sym.section == expression_section && target.section != expression_section) ||
         symbol_is_shadow(sym);
}

// The target is named twice, as a mark. One that is itself such an equate is passed over, so that a
// long chain of them is not followed again from each of its links.
void store_symbolic_equate(symbol& sym, symbol& target, kel_value offset) {
  expression value = symbol_expression(target, offset);
  if (symbol_is_resolved(target) && symbol_is_equated_reloc(target) && !S_IS_COMMON(target) &&
      !S_IS_WEAKREFR(sym)) {
    // If y is already stored as z + 2, then x = y + 4 is stored as z + 6.
    value = target.full->value;
    value.add_number += offset;
  }
  value.op_symbol = value.add_symbol;
  sym.full->value = value;
}

// The value is another symbol plus `offset`.
outcome evaluate_equate(symbol& sym, operand base, kel_value offset) {
  symbol* target = &base.sym;
  if (S_IS_WEAKREFR(sym)) {
    kel_check(offset == 0);
    while (S_IS_WEAKREFR(*target)) target = target->full->value.add_symbol;
    // Points the alias straight at the end of the chain, so later readers need a single step.
    sym.full->value.add_symbol = target;
  }
  // The target's value is left out: the result is the offset alone, in the symbol's own section.
  if (symbol_is_mri_common(sym)) return {offset, sym.section, symbol_is_resolved(*target)};

  qiv::qiv_section* section = sym.section;
  if (symbol_values_final) {
    // The target is still open on the walk's path, so this symbol is part of a loop and has no
    // value of its own.
    if (target->state.has(SYMBOL_RESOLVING)) return {offset, section, false};
    // Only an exact alias inherits: b = f takes over the function flag of f, while b = f + 4 does
    // not.
    if (offset == 0) symbol_copy_attributes(sym, *target);
  }

  const kel_value value = offset + sym.fragment->address + base.value;
  const bool resolved = symbol_is_resolved(*target);
  if (!stays_symbolic(sym, *target)) {
    // A weak-reference alias keeps its expression because storing a number would clear the alias
    // flag and the link to its target.
    return {value, is_open(section) ? target->section : section, resolved, S_IS_WEAKREFR(sym)};
  }
  if (symbol_values_final) store_symbolic_equate(sym, *target, offset);
  // A symbolic equate takes its target's section even if it already had one of its own.
  return {value, target->section, resolved, true};
}

// The operator applies to the operand alone and the addend comes after: with an addend of 10, an
// operand of 5 and a frag at address 0, negation gives 5.
outcome evaluate_unary(const symbol& sym, const expression& expr, operand only) {
  if (symbol_values_final && !only.is_absolute() && expr.op != expr_op::logical_not) {
    report_op_error(sym, nullptr, expr.op, only.sym);
  }
  return {expr.add_number + apply_unary(expr.op, only.value) + sym.fragment->address,
          is_open(sym.section) ? absolute_section : sym.section, symbol_is_resolved(only.sym)};
}

// Whether the two values count from the same origin.
bool share_origin(const symbol& left, const symbol& right) {
  // Undefined symbols share one section but have unrelated addresses, so two of them match only if
  // they are the same symbol.
  return left.section == right.section && (S_IS_DEFINED(left) || symbol_same(left, right));
}

void report_division_by_zero(const symbol& sym) {
  if (const std::optional<source_position> where = expr_symbol_where(sym)) {
    kel_error_where(*where, "division by zero");
  } else {
    kel_error("division by zero when setting `%s'", S_GET_NAME(sym));
  }
}

kel_value compute(const symbol& sym, expr_op op, operand left, operand right) {
  if (is_division(op) && right.value == 0) {
    // In a provisional pass the divisor may still change, so nothing is said. A divisor that is
    // not absolute has already been reported by `evaluate_binary` as an invalid operand.
    if (symbol_values_final && right.is_absolute()) report_division_by_zero(sym);
    // Dividing by 1 lets the evaluation go on, so 7 / 0 yields 7.
    right.value = 1;
  }
  if (is_shift(op) && !check_shift_count(right.value)) return 0;
  // Values with different origins cannot be compared, so the operands count as unequal even if
  // both numbers happen to be 0.
  if (is_equality(op) && !share_origin(left.sym, right.sym)) {
    return comparison_result(op == expr_op::ne);
  }
  return apply_binary(op, left.value, right.value);
}

// The section of an operation that is not valid yet, and may become so.
qiv::qiv_section* provisional_section(operand left, operand right) {
  if (!S_IS_DEFINED(left.sym) || !S_IS_DEFINED(right.sym)) return undefined_section;
  return left.is_absolute() ? right.sym.section : left.sym.section;
}

outcome evaluate_binary(symbol& sym, const expression& expr, operand left, operand right) {
  // Adding or subtracting an absolute value only moves the other operand, so it is treated as an
  // equate and may stay symbolic. An absolute value minus an address is not such a case and goes
  // on below.
  if (expr.op == expr_op::add && right.is_absolute()) {
    return evaluate_equate(sym, left, expr.add_number + right.value);
  }
  if (expr.op == expr_op::add && left.is_absolute()) {
    return evaluate_equate(sym, right, expr.add_number + left.value);
  }
  if (expr.op == expr_op::subtract && right.is_absolute()) {
    return evaluate_equate(sym, left, expr.add_number - right.value);
  }

  const bool is_valid = (left.is_absolute() && right.is_absolute()) || is_equality(expr.op) ||
                        (compares_addresses(expr.op) && share_origin(left.sym, right.sym));
  if (!is_valid && symbol_values_final) report_op_error(sym, &left.sym, expr.op, right.sym);

  qiv::qiv_section* section = sym.section;
  if (is_open(section)) {
    // Once values are final an invalid operation also ends up absolute, after its error has been
    // reported.
    section = is_valid || symbol_values_final ? absolute_section : provisional_section(left, right);
  }

  const kel_value result = compute(sym, expr.op, left, right);
  if (symbol_is_constant(sym)) {
    // One of the operands led back to the symbol, and breaking that loop has replaced its value.
    kel_error("Invalid operation on symbol");
    // Keeping the expression here preserves the 0 that `break_definition_loop` stored.
    return {expr.add_number, section, symbol_is_resolved(sym), true};
  }
  return {expr.add_number + sym.fragment->address + result, section,
          symbol_is_resolved(left.sym) && symbol_is_resolved(right.sym)};
}

outcome evaluate(symbol& sym, const expression& expr, kel_value left, kel_value right) {
  if (is_unary(expr.op)) return evaluate_unary(sym, expr, {*expr.add_symbol, left});
  if (is_binary(expr.op)) {
    return evaluate_binary(sym, expr, {*expr.add_symbol, left}, {*expr.op_symbol, right});
  }
  switch (expr.op) {
    case expr_op::illegal:
    // There is no usable number in these, so they count as unresolved.
    case expr_op::big: return {expr.add_number, sym.section, false};
    case expr_op::absent: return evaluate_constant(sym, 0);
    case expr_op::register_: return {expr.add_number, sym.section, true};
    case expr_op::symbol:
    case expr_op::symbol_rva:
      // A second operand left in the stored value would later read as the mark of a symbolic
      // equate. It is cleared before `evaluate_equate` decides whether to set that mark.
      if (symbol_values_final) sym.full->value.op_symbol = nullptr;
      return evaluate_equate(sym, {*expr.add_symbol, left}, expr.add_number);
    default: kel_bad_case(static_cast<int>(expr.op));
  }
}

struct resolution_rules {
  using result = kel_value;

  static std::optional<kel_value> known(symbol& sym) {
    if (symbol_is_mini(sym)) return resolve_mini_record(sym);
    // This must come before the test for SYMBOL_RESOLVING: a symbol whose loop was broken is
    // resolved but still open, and would otherwise be reported again at each further visit.
    if (symbol_is_resolved(sym)) return stored_value(sym);
    if (symbol_is_constant(sym)) {
      return finish(sym, evaluate_constant(sym, sym.full->value.add_number));
    }
    if (sym.state.has(SYMBOL_RESOLVING)) return break_definition_loop(sym);
    return std::nullopt;
  }

  // The walk works on this copy, so breaking a loop may overwrite the symbol's stored value
  // meanwhile.
  static expression enter(symbol& sym) { return with_operands_only(sym.full->value); }

  static kel_value leave(symbol& sym, const expression& value, kel_value left, kel_value right) {
    outcome evaluated = evaluate(sym, value, left, right);
    // A loop was broken at this symbol, and has left it a plain number.
    if (symbol_is_resolved(sym) && evaluated.section == expression_section) {
      // For a = a + 4 in `expression_section`, the inner visit stores 0 and the evaluation gives
      // an unresolved 4. Here that becomes a resolved, absolute 4, which `finish` stores.
      evaluated = {evaluated.value, absolute_section, true};
    }
    return finish(sym, evaluated);
  }
};

}  // namespace

kel_value resolve_any_symbol_value(symbol& sym) { return OperandWalk<resolution_rules>::run(sym); }

kel_value symbol_get_value(symbol& start) {
  symbol* sym = &start;
  while (true) {
    if (symbol_is_mini(*sym)) return resolve_mini_record(*sym);
    if (!symbol_is_resolved(*sym)) {
      const kel_value value = resolve_symbol_value(*sym);
      // A provisional value is already complete, since the walk has followed the aliases itself.
      if (!symbol_values_final) return value;
    }
    if (!S_IS_WEAKREFR(*sym)) break;
    sym = sym->full->value.add_symbol;
  }
  const expression& value = sym->full->value;
  if (value.op == expr_op::constant) return value.add_number;
  if (value.op == expr_op::symbol && symbol_is_resolved(*sym)) {
    if (!S_IS_DEFINED(*sym) || S_IS_COMMON(*sym))
      return value.add_number;  // the rest is the linker's
    // The equate's own number is only an offset from its target, so the chain has to be added up.
    if (section_is_normal(sym->section) && !S_IS_WEAK(*value.add_symbol)) return stored_value(*sym);
  }
  kel_error("attempt to get value of unresolved symbol `%s'", S_GET_NAME(*sym));
  return value.add_number;
}

// A null `left` selects the wording for a unary operator. Without a recorded position the message
// names the symbol instead.
void report_op_error(const symbol& sym, const symbol* left, expr_op op, const symbol& right) {
  const std::string_view spelling = operator_spelling(op);
  const std::string_view right_section = right.section->name;
  const std::optional<source_position> where = expr_symbol_where(sym);
  if (where && left != nullptr) {
    kel_error_where(*where, "invalid operands (%s and %s sections) for `%s'", left->section->name,
                    right_section, spelling);
  } else if (where) {
    kel_error_where(*where, "invalid operand (%s section) for `%s'", right_section, spelling);
  } else if (left != nullptr) {
    kel_error("invalid operands (%s and %s sections) for `%s' when setting `%s'",
              left->section->name, right_section, spelling, S_GET_NAME(sym));
  } else {
    kel_error("invalid operand (%s section) for `%s' when setting `%s'", right_section, spelling,
              S_GET_NAME(sym));
  }
}

}  // namespace kel
