// Folds an expression again, later than it was parsed but before addresses are known. It works on
// snapshots of the symbols, so unlike their resolution it changes none and reports nothing.

#include "assembler/expression_arithmetic.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/operand_walk.h"
#include "assembler/symbols/resolution.h"

namespace kel {
namespace {

// What a symbol is known to stand for: `base` plus `offset`, which is `value` within `fragment`.
struct snapshot {
  symbol* base = nullptr;  // null when nothing is known
  kel_value offset = 0;
  kel_value value = 0;
  qiv::qiv_section* section = nullptr;
  frag* fragment = nullptr;

  // Where the base lies in the frag.
  kel_value position() const { return value - offset; }

  bool is_absolute() const { return section == absolute_section; }
  bool is_number(kel_value number) const { return is_absolute() && value == number; }
};

// A folded operation: `number`, plus `operand` if that has a base.
struct folded {
  snapshot operand;
  kel_value number = 0;
};

folded number(kel_value value) { return {{}, value}; }

// How far `right`'s frag lies behind `left`'s, if the two can be compared at all.
std::optional<kel_value> frag_gap(expr_op op, const snapshot& left, const snapshot& right) {
  if (left.section != right.section) return std::nullopt;
  if (left.section == register_section && left.value != right.value) return std::nullopt;
  if (left.section == undefined_section && left.base != right.base) return std::nullopt;
  if (symbol_values_final) return 0;
  if (const auto distance = frag_position_distance(*left.fragment, left.position(), *right.fragment,
                                                   right.position())) {
    return *distance + left.position() - right.position();
  }
  if (op != expr_op::gt) return std::nullopt;

  // This gap is only the least that is possible, so it can prove the comparison but not refute it.
  const auto gap = frag_offset_greater(*left.fragment, left.position(), left.value, *right.fragment,
                                       right.position(), right.value);
  return gap && as_signed(left.value) > as_signed(right.value + *gap) ? gap : std::nullopt;
}

// Operations whose result does not depend on the operand that is unknown, or is that operand.
std::optional<folded> fold_identity(expr_op op, const snapshot& left, const snapshot& right) {
  const auto computed = [&] { return number(apply_binary(op, left.value, right.value)); };
  if (left.is_number(0) || right.is_number(0)) {
    if (op == expr_op::bit_ior || op == expr_op::bit_xor) {
      return folded{right.is_number(0) ? left : right};
    }
    if (is_shift(op)) return left.is_number(0) ? computed() : folded{left};
    if (op == expr_op::multiply || op == expr_op::bit_or_not || op == expr_op::bit_and) {
      return computed();
    }
    return std::nullopt;
  }
  if (op == expr_op::multiply && left.is_number(1)) return folded{right};
  if ((op == expr_op::multiply || op == expr_op::divide) && right.is_number(1)) return folded{left};

  const bool same_operand = left.value == right.value && left.section == right.section &&
                            (left.section == register_section ||
                             (left.section == undefined_section && left.base == right.base));
  if (!same_operand) return std::nullopt;
  if (op == expr_op::bit_and || op == expr_op::bit_ior) return folded{left};
  if (op == expr_op::bit_xor || op == expr_op::bit_or_not) return computed();
  return std::nullopt;
}

std::optional<folded> fold_operands(expr_op op, const snapshot& left, const snapshot& right) {
  if (left.is_absolute() && right.is_absolute()) {
    if (is_division(op) && right.value == 0) return std::nullopt;
    return number(apply_binary(op, left.value, right.value));
  }
  if (op == expr_op::add && right.is_absolute()) return folded{left, right.value};
  if (op == expr_op::add && left.is_absolute()) return folded{right, left.value};
  if (op == expr_op::subtract && right.is_absolute()) return folded{left, 0 - right.value};

  if (is_equality(op) || compares_addresses(op)) {
    if (const std::optional<kel_value> gap = frag_gap(op, left, right)) {
      return number(apply_binary(op, left.value, right.value + *gap));
    }
    if (is_equality(op)) return number(comparison_result(op == expr_op::ne));
  }
  return fold_identity(op, left, right);
}

// The expression, with its own number, given the snapshots of its operands.
std::optional<folded> fold(const expression& expr, const snapshot& left, const snapshot& right) {
  std::optional<folded> result;
  if (left.base == nullptr) return result;
  if (is_binary(expr.op)) {
    if (right.base != nullptr) result = fold_operands(expr.op, left, right);
  } else if (is_unary(expr.op)) {
    if (left.is_absolute()) result = number(apply_unary(expr.op, left.value));
  } else {
    result = left.is_absolute() && expr.op == expr_op::symbol ? number(left.value) : folded{left};
  }
  if (result) result->number += expr.add_number;
  return result;
}

struct snapshot_rules {
  using result = snapshot;

  static std::optional<snapshot> known(symbol& sym) {
    if (symbol_is_mini(sym)) return snapshot{&sym, 0, sym.local_value, sym.section, sym.fragment};
    const expression& value = sym.full->value;
    const bool is_constant = value.op == expr_op::constant;
    const bool is_register = value.op == expr_op::register_;
    if (is_constant || is_register || value.op == expr_op::illegal || symbol_is_resolved(sym)) {
      qiv::qiv_section* section = sym.section;
      if (section == expression_section && is_constant) section = absolute_section;
      if (section == expression_section && is_register) section = register_section;
      return snapshot{&sym, 0, value.add_number, section, sym.fragment};
    }
    if (sym.state.has(SYMBOL_RESOLVING)) return snapshot{};
    return std::nullopt;
  }

  static expression enter(symbol& sym) { return with_operands_only(sym.full->value); }

  static snapshot leave(symbol& sym, const expression& value, snapshot left, snapshot right) {
    const std::optional<folded> result = fold(value, left, right);
    if (!result) return {};
    snapshot sum = result->operand;
    if (sum.base == nullptr) return {&sym, 0, result->number, absolute_section, sym.fragment};
    sum.offset += result->number;
    sum.value += result->number;
    return sum;
  }
};

snapshot symbol_snapshot(symbol* sym) {
  return sym != nullptr ? OperandWalk<snapshot_rules>::run(*sym) : snapshot{};
}

}  // namespace

bool expr_resolve(expression& expr) {
  if (expr.op == expr_op::constant || expr.op == expr_op::register_) return true;
  const expression operands = with_operands_only(expr);
  const std::optional<folded> result =
      fold(expr, symbol_snapshot(operands.add_symbol), symbol_snapshot(operands.op_symbol));
  if (!result) return false;

  const snapshot& operand = result->operand;
  const kel_value offset = operand.offset + result->number;
  expr.add_symbol = expr.op_symbol = nullptr;
  if (operand.base == nullptr) {
    expr.op = expr_op::constant;
    expr.add_number = result->number;
    expr.extra_bit = as_signed(expr.add_number) < 0;
  } else if (operand.section == register_section && offset == 0 && expr.op != expr_op::symbol_rva) {
    expr.op = expr_op::register_;
    expr.add_number = operand.value + result->number;
  } else {
    if (expr.op != expr_op::symbol_rva) expr.op = expr_op::symbol;
    expr.add_symbol = operand.base;
    expr.add_number = offset;
  }
  return true;
}

}  // namespace kel
