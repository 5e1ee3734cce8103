// Computes something for a symbol from the same thing for the operands of its value, bottom up. The
// source decides how long a chain of symbols is and how often one is shared, so the walk keeps its
// own stack and visits each symbol once. The rules give
//
//   using result = ...;
//   static std::optional<result> known(symbol&);   when no operand needs a visit; this must answer
//                                                  for a mini record and for SYMBOL_RESOLVING
//   static expression enter(symbol&);              the value, with null for operands to leave out
//   static result leave(symbol&, const expression& entered, result left, result right);
//
// A walk may run inside another only if their rules differ.

#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "assembler/symbols/symbol.h"

namespace kel {

// The expression without the symbols that its operator does not read.
inline expression with_operands_only(expression expr) {
  const bool has_one = expr.op == expr_op::symbol || expr.op == expr_op::symbol_rva;
  if (!is_binary(expr.op)) expr.op_symbol = nullptr;
  if (!is_binary(expr.op) && !is_unary(expr.op) && !has_one) expr.add_symbol = nullptr;
  return expr;
}

template <typename Rules>
class OperandWalk {
 public:
  using result = typename Rules::result;

  static result run(symbol& root) {
    if (std::optional<result> known = Rules::known(root)) return *known;
    return walk(root);
  }

 private:
  struct open_symbol {
    symbol* sym;
    expression value;
    size_t operands_done = 0;
    std::array<result, 2> operands{};
  };

  // A symbol's `walk_slot` is its place among these, if the entry there is its own.
  struct finished_symbol {
    symbol* sym;
    uint32_t outer_slot;
    result outcome;
  };

  [[gnu::noinline]] static result walk(symbol& root) {
    open(root);
    while (true) {
      open_symbol& top = path_.back();
      if (top.operands_done < top.operands.size()) {
        visit(top.operands_done == 0 ? top.value.add_symbol : top.value.op_symbol);
        continue;
      }
      const result outcome = close();
      if (path_.empty()) {
        forget();
        return outcome;
      }
      deliver(outcome);
    }
  }

  static void visit(symbol* operand) {
    if (operand == nullptr) return deliver({});
    if (std::optional<result> known = Rules::known(*operand)) return deliver(*known);
    const uint32_t slot = operand->walk_slot;
    if (slot < finished_.size() && finished_[slot].sym == operand) {
      return deliver(finished_[slot].outcome);
    }
    open(*operand);
  }

  static void open(symbol& sym) {
    path_.push_back({&sym, Rules::enter(sym)});
    sym.state.set(SYMBOL_RESOLVING);
  }

  static result close() {
    const open_symbol& top = path_.back();
    symbol& sym = *top.sym;
    const result outcome = Rules::leave(sym, top.value, top.operands[0], top.operands[1]);
    sym.state.clear(SYMBOL_RESOLVING);
    path_.pop_back();
    const auto slot = static_cast<uint32_t>(finished_.size());
    finished_.push_back({&sym, std::exchange(sym.walk_slot, slot), outcome});
    return outcome;
  }

  static void deliver(const result& outcome) {
    open_symbol& top = path_.back();
    top.operands[top.operands_done++] = outcome;
  }

  static void forget() {
    for (; !finished_.empty(); finished_.pop_back()) {
      finished_.back().sym->walk_slot = finished_.back().outer_slot;
    }
  }

  // Kept between walks for their capacity.
  static inline std::vector<open_symbol> path_;
  static inline std::vector<finished_symbol> finished_;
};

}  // namespace kel
