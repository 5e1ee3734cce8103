// The walk works on copies. A register counts as 0 once it has been given its role, and a branch of
// the tree in which nothing was taken out keeps its symbol, so an equate stays what it was.

#include "assembler/config/x86/syntax/intel_simplify.h"

#include <bit>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/syntax/addresses.h"
#include "assembler/config/x86/syntax/intel_words.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/symbol.h"

namespace kel::x86 {
namespace {

// Equates can share their operands, so a shallow tree may still be vast.
constexpr unsigned max_visits = 100'000;

// No address can have this index, so the check of the address will refuse it.
const reg_entry& impossible_index = register_table[esp_row];

bool refuse_register() {
  kel_error("invalid use of register");
  return false;
}

// The test for a mini symbol has to come first, as `full` is read only for the others.
bool is_register(const symbol& sym) {
  return !symbol_is_mini(sym) && sym.full->value.op == expr_op::register_;
}

bool is_constant(const expression& expr) { return expr.op == expr_op::constant; }

expression plus(expression expr, kel_value number) {
  expr.add_number += number;
  return expr;
}

// A unary operator ignores `right`.
expression combine(const expression& left, expr_op code, const expression& right) {
  // A register that was taken out has become 0, so these shortcuts make it vanish: 0 + x is x
  // again, with no new node. The numbers of both sides survive, so 4 + (x + 8) gives x + 12.
  if (code == expr_op::add && is_constant(left)) return plus(right, left.add_number);
  if (code == expr_op::add && is_constant(right)) return plus(left, right.add_number);
  if (code == expr_op::subtract && is_constant(right)) return plus(left, -right.add_number);
  if (code == expr_op::multiply && is_constant(left) && is_constant(right)) {
    return constant_expression(left.add_number * right.add_number);
  }
  expression result{.add_symbol = &expr_build_symbol(left), .op = code};
  if (is_binary(code)) result.op_symbol = &expr_build_symbol(right);
  expr_resolve(result);
  return result;
}

// Fills `parts_` while the expression is rewritten into the displacement that remains. For
// "[ebx+ecx*4+8]", the base becomes ebx, the index ecx, log2_scale 2 and the expression the number
// 8. The in_* flags tell a node what encloses it. After a failure both the expression and `parts_`
// may be half changed.
class Simplifier {
 public:
  Simplifier(intel_state& parts, bool takes_registers)
      : parts_(parts), takes_registers_(takes_registers) {}

  bool simplify(expression& expr) {
    switch (expr.op) {
      case expr_op::constant: return true;
      case expr_op::register_: return intel_register_term(expr);
      case expr_op::symbol: return simplify_reference(expr);
      case expr_op::index: return simplify_brackets(expr);
      // Outside brackets there is no index to scale, so a product is plain arithmetic and a
      // register in it is refused.
      case expr_op::multiply:
        return in_bracket_ ? simplify_product(expr) : simplify_operation(expr);
      default: break;
    }
    if (is_unary(expr.op) || is_binary(expr.op)) return simplify_operation(expr);
    if (expr.op == intel_op::full_pointer) return simplify_full_pointer(expr);
    if (expr.op == intel_op::offset) return simplify_offset(expr);
    // Relies on the order of the codes: what is left from zmmword_ptr upwards is taken for a size
    // operator, short_branch included.
    if (expr.op >= intel_op::zmmword_ptr) return simplify_size_operator(expr);
    return true;
  }

 private:
  // A snapshot of the register slots. A slot that differs after a term has been simplified shows
  // that the term held a register, however deep.
  struct registers {
    const reg_entry* reg;
    const reg_entry* base;
    const reg_entry* index;
  };

  registers registers_so_far() const { return {parts_.reg, parts_.base, parts_.index}; }

  // A register may be added to an address, but is no operand of any other arithmetic.
  bool check_registers(const registers& before, bool may_be_address) const {
    // Outside brackets "eax+4" changes `reg` and is refused. Inside, "[eax+4]" changes only the
    // base, which passes if `may_be_address`; "[-eax]" changes it too, but a negation passes false
    // here.
    const bool same_address = before.base == parts_.base && before.index == parts_.index;
    return (before.reg == parts_.reg && (may_be_address || same_address)) || refuse_register();
  }

  // The simplified value of an operand of an operator.
  bool simplify_term(symbol& sym, expression& result) {
    if (symbol_is_constant(sym)) {
      // Only a number that needs no relocation may be folded into arithmetic. Any other constant
      // symbol stays a reference.
      const bool is_number = S_GET_SEGMENT(sym) == absolute_section && !S_FORCE_RELOC(sym, true);
      result =
          is_number ? constant_expression(*symbol_add_number_ptr(sym)) : symbol_expression(sym);
      return true;
    }
    result = symbol_value_expression(sym);
    // The depth bounds the recursion, the visits the total work: if each equate names the one
    // before it twice, 20 levels already make about a million terms.
    if (depth_ == max_intel_depth || ++visits_ > max_visits || is_missing(result)) {
      kel_error("invalid expression");
      return false;
    }
    const util::ScopedValue deeper{depth_, depth_ + 1};
    const unsigned earlier_removals = removals_;
    if (!simplify(result)) return false;
    // A symbol that merely holds a subexpression gives way to its value even if nothing was taken
    // out, so that `combine` can see a number there.
    if (removals_ == earlier_removals && !sym.state.has(SYMBOL_OF_EXPRESSION)) {
      result = symbol_expression(sym);
    }
    return true;
  }

  // The same where a label, unlike one in a difference, stands for what is stored there.
  bool simplify_place(symbol& sym, expression& result) {
    const qiv::qiv_section* const section = S_GET_SEGMENT(sym);
    if (!in_offset_ && (section_is_normal(section) || section == undefined_section)) {
      parts_.is_mem = true;
      if (in_bracket_) parts_.has_symbol_in_brackets = true;
    }
    return simplify_term(sym, result);
  }

  // Makes the node its operand plus its own number.
  bool fold(expression& expr, symbol& operand) {
    // Saved first, because simplify_place writes its result over `expr`. `operand` stays valid, as
    // it refers to the symbol and not to the node.
    const kel_value number = expr.add_number;
    if (!simplify_place(operand, expr)) return false;
    expr.add_number += number;
    return true;
  }

  bool simplify_reference(expression& expr) {
    const registers before = registers_so_far();
    // Read before `fold` overwrites the number. A bare name may be an equate for a register and
    // stand alone as the operand.
    const bool is_bare = expr.add_number == 0;
    return fold(expr, *expr.add_symbol) && (is_bare || check_registers(before, true));
  }

  bool simplify_brackets(expression& expr) {
    ++removals_;
    const registers before = registers_so_far();
    expression outside = constant_expression(0);
    // What precedes the bracket, as the 4 in "4[ebx]", is simplified before `in_bracket_` is set
    // for this pair, so outside all brackets a register there lands in `reg` and is refused. With
    // nothing in front, add_symbol is null and counts as 0.
    if (expr.add_symbol != nullptr &&
        !(simplify_place(*expr.add_symbol, outside) && check_registers(before, true))) {
      return false;
    }
    const util::ScopedValue inside{in_bracket_, in_bracket_ || !in_offset_};
    if (!fold(expr, *expr.op_symbol)) return false;
    expr = combine(outside, expr_op::add, expr);
    return true;
  }

  bool simplify_offset(expression& expr) {
    ++removals_;
    parts_.has_offset = true;
    const util::ScopedValue inside{in_offset_, true};
    return fold(expr, *expr.add_symbol);
  }

  bool simplify_size_operator(expression& expr) {
    ++removals_;
    // Recorded on the way down, so the outermost operator wins: "byte ptr dword ptr [ebx]" keeps
    // byte_ptr.
    if (parts_.op_modifier == expr_op::absent && expr.op != intel_op::short_branch) {
      parts_.op_modifier = expr.op;
    }
    return is_register(*expr.add_symbol) ? refuse_register() : fold(expr, *expr.add_symbol);
  }

  bool simplify_full_pointer(expression& expr) {
    ++removals_;
    symbol& segment = *expr.add_symbol;
    const registers before = registers_so_far();
    if (is_register(*expr.op_symbol)) return refuse_register();
    if (!fold(expr, *expr.op_symbol) || !check_registers(before, true)) return false;
    if (in_offset_) return true;
    // The operand has been read by now, so a segment found further in is already recorded and this
    // one is chained in front of it. Under "offset" the segment is dropped.
    parts_.seg =
        parts_.seg == nullptr
            ? &segment
            : &expr_build_symbol(binary_expression(segment, intel_op::full_pointer, *parts_.seg));
    return true;
  }

  bool simplify_operation(expression& expr) {
    const unsigned earlier_removals = removals_;
    const bool is_sum = expr.op == expr_op::add;
    registers before = registers_so_far();
    expression left;
    expression right;
    // A register may stand on the left of a minus but not on the right: "[eax-4]" passes,
    // "[4-eax]" does not.
    if (!simplify_term(*expr.add_symbol, left) ||
        !check_registers(before, is_sum || expr.op == expr_op::subtract)) {
      return false;
    }
    // Taken anew, so that the right side answers only for its own registers.
    before = registers_so_far();
    if (is_binary(expr.op) &&
        !(simplify_term(*expr.op_symbol, right) && check_registers(before, is_sum))) {
      return false;
    }
    if (removals_ != earlier_removals) expr = plus(combine(left, expr.op, right), expr.add_number);
    return true;
  }

  // Inside brackets. The factors of an index may be spread over several multiplications.
  bool simplify_product(expression& expr) {
    const bool is_outermost = !in_scale_;
    const util::ScopedValue inside{in_scale_, true};
    const reg_entry* const earlier_index = parts_.index;
    expression left;
    expression right;
    if (!simplify_term(*expr.add_symbol, left)) return false;
    const bool index_is_left = parts_.index != earlier_index;
    if (!simplify_term(*expr.op_symbol, right)) return false;

    // An index that was there before this product is not scaled by it. In "[eax*2*4]" the inner
    // product makes the factor 2 and the outer one 8; only the outermost settles it, as log2_scale
    // 3.
    if (earlier_index == nullptr && parts_.index != nullptr) {
      multiply_scale(index_is_left ? right : left);
      if (is_outermost) settle_scale();
    }
    // A number added to the index is scaled with it: "[(eax+4)*2]" leaves 4 * 2, a displacement of
    // 8.
    expr = plus(combine(left, expr_op::multiply, right), expr.add_number);
    return true;
  }

  void multiply_scale(expression factor) {
    expr_resolve(factor);
    const bool is_valid = is_constant(factor) && !parts_.index->type.has(op::word);
    // Once 0, the factor stays 0 whatever is multiplied in later, so one bad factor spoils the
    // whole scale.
    scale_factor_ *= is_valid ? factor.add_number : 0;
  }

  void settle_scale() {
    if (is_scale_factor(scale_factor_)) {
      parts_.log2_scale = std::countr_zero(scale_factor_);
    } else {
      parts_.index = &impossible_index;
    }
  }

  bool intel_register_term(expression& expr) {
    if (!takes_registers_ || in_offset_) return refuse_register();
    if (expr.add_number >= register_table.size()) {
      kel_error("invalid register number");
      return false;
    }
    const reg_entry& reg = register_table[expr.add_number];
    // This count makes simplify_term and simplify_operation replace the terms around the register
    // instead of keeping their symbols, which would bring it back.
    ++removals_;
    expr = constant_expression(0);
    if (in_bracket_) {
      add_to_address(reg);
      return true;
    }
    if (parts_.reg != nullptr) return refuse_register();
    if (reg.type.is(reg_class::segment) && reg.number == flat_segment_number) {
      kel_error("invalid use of pseudo-register");
      return false;
    }
    parts_.reg = &reg;
    return true;
  }

  // The first plain register becomes the base and the second the index, as in "[eax+ecx]". In
  // "[eax*2+ecx]" the index is taken first and ecx fills the empty base. A third register finds
  // both slots full and gets the impossible index.
  void add_to_address(const reg_entry& reg) {
    const bool must_be_index =
        in_scale_ || reg.type.has(op::vector_sizes) || reg.number == no_index_number;
    if (parts_.index != nullptr) {
      if (parts_.base != nullptr || in_scale_) {
        parts_.index = &impossible_index;
      } else {
        parts_.base = &reg;
      }
    } else if (must_be_index || (parts_.base != nullptr && may_follow_base(reg))) {
      parts_.index = &reg;
    } else {
      parts_.index = parts_.base;  // "[eax+esp]": esp can only be the base
      parts_.base = &reg;
    }
  }

  static bool may_follow_base(const reg_entry& reg) {
    return reg.type.has(op::base_index) || has_split_address(insn.first_template());
  }

  intel_state& parts_;
  const bool takes_registers_;
  bool in_offset_ = false;
  bool in_bracket_ = false;
  bool in_scale_ = false;
  // Never reset within a walk, since the index slot, once filled, is never emptied and no later
  // product gets to scale it.
  kel_value scale_factor_ = 1;
  unsigned removals_ = 0;  // of registers and of the target's operators
  unsigned depth_ = 0;
  unsigned visits_ = 0;
};

}  // namespace

bool i386_intel_simplify(expression& expr, intel_state& parts) {
  // Each call has its own walker, so the scale and the limits start afresh.
  return Simplifier{parts, true}.simplify(expr);
}

bool i386_intel_simplify(expression& expr) {
  intel_state ignored;
  return !target.intel_syntax || Simplifier{ignored, false}.simplify(expr);
}

}  // namespace kel::x86
