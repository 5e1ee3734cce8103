/*
 * Prints symbols and expressions by mutual recursion: `print_symbol_value` shows an unresolved
 * value through `print_expression`, which shows each operand through `print_symbol_value` again.
 * The level passed along sets the indentation and also ends the recursion, so each step inward has
 * to raise it. `fixup_print` starts the same recursion for the two symbols of a fixup, on standard
 * error.
 */
#include "assembler/symbols/dump.h"

#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"

namespace kel {
namespace {

constexpr int indent_width = 4;

// Values may refer to each other in a circle.
constexpr int deepest_expanded_level = 7;

// Pass the record itself. Given a pointer, this would yield the address of the pointer variable,
// which is why `fixup_print` casts `where.fragment` directly.
uintptr_t address_of(const auto& record) { return reinterpret_cast<uintptr_t>(&record); }

// Null for the operators that are not written as a name and two operands.
const char* binary_name(expr_op op) {
  switch (op) {
    case expr_op::multiply: return "multiply";
    case expr_op::divide: return "divide";
    case expr_op::modulus: return "modulus";
    case expr_op::lshift: return "lshift";
    case expr_op::rshift: return "rshift";
    case expr_op::bit_ior: return "bit_ior";
    case expr_op::bit_xor: return "bit_xor";
    case expr_op::bit_and: return "bit_and";
    case expr_op::add: return "add";
    case expr_op::subtract: return "subtract";
    case expr_op::eq: return "eq";
    case expr_op::ne: return "ne";
    case expr_op::lt: return "lt";
    case expr_op::le: return "le";
    case expr_op::ge: return "ge";
    case expr_op::gt: return "gt";
    case expr_op::logical_and: return "logical_and";
    case expr_op::logical_or: return "logical_or";
    default: return nullptr;
  }
}

void print_operand(std::FILE* stream, symbol& operand, int level) {
  // The empty string padded to a computed width makes the indentation: level 2 gives 8 spaces.
  util::print(stream, "\n%*s<", level * indent_width, "");
  print_symbol_value(stream, operand, level);
  util::print(stream, ">");
}

void print_add_number(std::FILE* stream, const expression& expr, int level) {
  if (expr.add_number == 0) return;
  util::print(stream, "\n%*s%lx", level * indent_width, "", expr.add_number);
}

void print_operation(std::FILE* stream, const expression& expr, int level) {
  if (expr.op == expr_op::symbol) {
    util::print(stream, "symbol");
    print_operand(stream, *expr.add_symbol, level);
    print_add_number(stream, expr, level);
  } else if (expr.op == expr_op::uminus) {
    // The operand stays on the same line, unlike those of the other operators, but `level` still
    // counts for whatever is nested in it.
    util::print(stream, "uminus -<");
    print_symbol_value(stream, *expr.add_symbol, level);
    util::print(stream, ">");
    print_add_number(stream, expr, level);
  } else if (const char* name = binary_name(expr.op)) {
    util::print(stream, "%s", name);
    print_operand(stream, *expr.add_symbol, level);
    print_operand(stream, *expr.op_symbol, level);
    // For the other binary operators `add_number` is not shown, even when it is not zero.
    if (expr.op == expr_op::add || expr.op == expr_op::subtract) {
      print_add_number(stream, expr, level);
    }
  } else {
    // Reached by an operator that has no case in `print_expression` and no name in `binary_name`;
    // its operands are left alone, as nothing here tells which of them are set.
    util::print(stream, "{unknown opcode %d}", expr.op);
  }
}

void print_attributes(std::FILE* stream, const symbol& sym) {
  const auto word_if = [stream](bool applies, const char* word) {
    if (applies) util::print(stream, "%s", word);
  };
  word_if(symbol_is_written(sym), " written");
  word_if(symbol_is_resolved(sym), " resolved");
  word_if(sym.state.has(SYMBOL_RESOLVING), " resolving");
  word_if(symbol_is_used_in_reloc(sym), " used-in-reloc");
  word_if(sym.state.has(SYMBOL_USED), " used");
  word_if(S_IS_LOCAL(sym), " local");
  word_if(S_IS_EXTERNAL(sym), " extern");
  word_if(S_IS_WEAK(sym), " weak");
  word_if(S_IS_DEBUG(sym), " debug");
  // A mini record never gets this word, even where `S_IS_DEFINED` holds for it and its value is
  // printed further on.
  word_if(!symbol_is_mini(sym) && S_IS_DEFINED(sym), " defined");
  word_if(S_IS_WEAKREFR(sym), " weakrefr");
  word_if(S_IS_WEAKREFD(sym), " weakrefd");
}

void print_unresolved_value(std::FILE* stream, const symbol& sym, int level) {
  util::print(stream, "\n%*s<", level * indent_width, "");
  // A mini record keeps its number in `local_value`, so `full` must not be read for it.
  if (symbol_is_mini(sym)) {
    util::print(stream, "constant %lx", sym.local_value);
  } else {
    print_expression(stream, sym.full->value, level);
  }
  util::print(stream, ">");
}

void print_fixup_operand(char sign, symbol* sym) {
  if (sym == nullptr) return;
  util::print(stderr, "\n   %c<", sign);
  // Level 1 makes an unresolved value below the operand start at level 2, which is 8 spaces, clear
  // of the sign at column 3.
  print_symbol_value(stderr, *sym, 1);
  util::print(stderr, ">");
}

}  // namespace

void print_expression(std::FILE* stream, const expression& expr, int level) {
  util::print(stream, "expr %08lx ", address_of(expr));
  switch (expr.op) {
    case expr_op::illegal: util::print(stream, "illegal"); break;
    case expr_op::absent: util::print(stream, "absent"); break;
    case expr_op::constant: util::print(stream, "constant %lx", expr.add_number); break;
    case expr_op::register_: util::print(stream, "register #%d", expr.add_number); break;
    case expr_op::big: util::print(stream, "big"); break;
    case expr_op::bit_not: util::print(stream, "bit_not"); break;
    // The operands go one level deeper than the expression. Together with the step in
    // `print_symbol_value`, each nested symbol is thus two levels below the one that refers to it.
    default: print_operation(stream, expr, level + 1); break;
  }
  std::fflush(stdout);
}

void print_symbol_value(std::FILE* stream, symbol& sym, int level) {
  const std::string_view name = S_GET_NAME(sym);
  util::print(stream, "sym %08lx %s", address_of(sym), name.empty() ? "(unnamed)" : name);
  // `zero_address_frag` is left out like a null one, so a frag in the output is one that tells
  // something about the place.
  if (sym.fragment != nullptr && sym.fragment != &zero_address_frag) {
    util::print(stream, " frag %08lx", address_of(*sym.fragment));
  }
  print_attributes(stream, sym);
  util::print(stream, " %s", sym.section->name);

  if (S_IS_DEFINED(sym)) {
    if (!symbol_is_resolved(sym)) {
      // From level 0, symbols at levels 0, 2, 4 and 6 are expanded, and one at level 8 gets only
      // its own line. A circle therefore ends after four expansions.
      if (level <= deepest_expanded_level) print_unresolved_value(stream, sym, level + 1);
    } else if (sym.section != expression_section) {
      util::print(stream, " %lx", S_GET_VALUE(sym));
    }
  }
  std::fflush(stream);
}

void print_expression_stderr(const expression& expr) {
  print_expression(stderr, expr);
  util::print(stderr, "\n");
}

void print_symbol_value_stderr(symbol& sym) {
  print_symbol_value(stderr, sym);
  util::print(stderr, "\n");
}

void fixup_print(const fixup& fix) {
  const source_position where = fix.position();
  util::print(stderr, "fix %08lx %s:%d", reinterpret_cast<uintptr_t>(&fix), where.file, where.line);
  if (fix.pc_relative) util::print(stderr, " pcrel");
  if (fix.target_bit) util::print(stderr, " tcbit");
  if (fix.done) util::print(stderr, " done");
  util::print(stderr, "\n    size=%d frag=%08lx", fix.size,
              reinterpret_cast<uintptr_t>(fix.where.fragment));
  util::print(stderr, " where=%ld offset=%lx addnumber=%lx", fix.where.unexpanded_offset(),
              fix.offset, fix.add_number);
  // A relocation code without a name leaves the name blank, and the number in parentheses still
  // identifies it.
  util::print(stderr, "\n    %s (%d)", qiv::qiv_get_reloc_code_name(fix.code).value_or(""),
              fix.code);
  print_fixup_operand('+', fix.add_symbol);
  print_fixup_operand('-', fix.subtract_symbol);
  util::print(stderr, "\n");
}

}  // namespace kel
