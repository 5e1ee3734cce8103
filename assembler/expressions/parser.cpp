/*
 * Parses a whole expression by the ranks of its operators. expr_parse first tries to take a lone
 * decimal number; otherwise parse_any_expression reads one operand, and parse_operators extends it
 * while the next operator binds above the given rank. For each right side it comes back to
 * expr_parse with that operator's rank, then folds both sides. Scanning does not consume, so an
 * operator that binds too loosely stays in the input for the level above. The ranks are in one
 * shared table, which expr_set_rank can change.
 */
#include "assembler/expressions/parser.h"

#include <array>

#include "assembler/expressions/folding.h"
#include "assembler/expressions/lone_decimal.h"
#include "assembler/expressions/nesting.h"
#include "assembler/expressions/numbers.h"
#include "assembler/fragments/frag.h"
#include "assembler/shortcuts.h"
#include "assembler/symbols/symbol.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

constexpr int8_t product_rank = 8;

// How tightly an operator binds; 0 for what is no operator.
constexpr int8_t initial_rank(expr_op op) {
  if (is_unary(op)) return 9;
  // These range tests rely on the order of `expr_op`. Shifts bind like products, and bit operators
  // above sums, so "1|1+1" is 2 and not 3 as in C.
  if (op >= expr_op::multiply && op <= expr_op::rshift) return product_rank;
  if (op >= expr_op::bit_ior && op <= expr_op::bit_and) return 7;
  if (op == expr_op::add || op == expr_op::subtract) return 5;
  if (op >= expr_op::eq && op <= expr_op::gt) return 4;
  if (op == expr_op::logical_and) return 3;
  if (op == expr_op::logical_or) return 2;
  return op == expr_op::index ? 1 : 0;
}

// Filled before the program starts, but writable, because expr_set_rank changes it.
constinit auto ranks = [] {
  std::array<int8_t, static_cast<size_t>(expr_op::last_target) + 1> table{};
  for (size_t code = 0; code < table.size(); ++code) {
    table[code] = initial_rank(static_cast<expr_op>(code));
  }
  return table;
}();

int8_t& rank_of(expr_op op) { return ranks[static_cast<size_t>(op)]; }

struct scanned_operator {
  expr_op op = expr_op::illegal;
  size_t length = 0;
};

scanned_operator scan_punctuation(char first, char second) {
  const auto pair_or = [second](char wanted, expr_op pair, scanned_operator otherwise) {
    return second == wanted ? scanned_operator{pair, 2} : otherwise;
  };
  switch (first) {
    case '+': return {expr_op::add, 1};
    case '-': return {expr_op::subtract, 1};
    case '*': return {expr_op::multiply, 1};
    case '/': return {expr_op::divide, 1};
    case '%': return {expr_op::modulus, 1};
    case '^': return {expr_op::bit_xor, 1};
    case '&': return pair_or('&', expr_op::logical_and, {expr_op::bit_and, 1});
    case '|': return pair_or('|', expr_op::logical_or, {expr_op::bit_ior, 1});
    case '=': return pair_or('=', expr_op::eq, {});
    case '>': return pair_or('>', expr_op::rshift, pair_or('=', expr_op::ge, {expr_op::gt, 1}));
    case '!':
      return pair_or('!', expr_op::bit_xor, pair_or('=', expr_op::ne, {expr_op::bit_or_not, 1}));
    case '<':
      return pair_or('<', expr_op::lshift,
                     pair_or('>', expr_op::ne, pair_or('=', expr_op::le, {expr_op::lt, 1})));
    default: return {};
  }
}

// The target's operators: words, and characters that the core does not know.
[[gnu::noinline]] scanned_operator scan_target_operator() {
  char* const start = input_position;
  if (is_name_start(*start)) {
    const std::string_view word = expr_get_symbol_name();
    const expr_op op = intel_parse_name(word, 2);
    // Put back because parse_operators itself steps past the operator, by the length returned.
    input_position = start;
    if (is_unary(op)) {
      kel_error("invalid use of operator \"%s\"", word);
      return {};
    }
    if (op != expr_op::absent) return {op, word.size()};
  }
  // The empty name asks for an operator that is no known word. How far the target moves
  // `input_position` gives its length.
  const expr_op op = intel_parse_name({}, 2);
  const size_t length = input_since(start).size();
  input_position = start;
  return {op, length};
}

// Does not move `input_position`.
scanned_operator scan_operator() {
  if (ends_expression(*input_position)) return {};
  const scanned_operator found = scan_punctuation(input_position[0], input_position[1]);
  return found.op != expr_op::illegal ? found : scan_target_operator();
}

qiv::qiv_section* parse_right_operand(expr_op op, expression& right, expr_mode mode) {
  const NestingLevel level;
  if (level.abandoned(right)) return absolute_section;
  qiv::qiv_section* section = expr_parse(rank_of(op), right, mode);
  if (level.abandoned(right)) return absolute_section;

  if (right.op == expr_op::absent) {
    kel_warn("missing operand; zero assumed");
    right.op = expr_op::constant;
  }
  // The initial rank of 1 for an index lets the other operators into the right operand, so in
  // "a[b+4]" that is b+4, and the bracket is still to be read.
  if (op == expr_op::index) {
    if (!accept_char(']')) kel_error("missing right bracket");
    skip_blank();
  }
  return section;
}

// Extends `left`, whose section is given and returned, by the operators that bind above `rank`.
[[gnu::noinline, gnu::flatten]] qiv::qiv_section* parse_operators(int rank, expression& left,
                                                                  qiv::qiv_section* section,
                                                                  expr_mode mode) {
  scanned_operator next = scan_operator();
  // An equal rank stops the right operand, so operators group from the left: in "8-3-2" the right
  // side of the first "-" ends at 3, which gives 5 and then 3. What is no operator has rank 0 and
  // ends the loop.
  while (rank_of(next.op) > rank) {
    const expr_op op = next.op;
    input_position += next.length;
    expression right;
    qiv::qiv_section* right_section = parse_right_operand(op, right, mode);
    next = scan_operator();
    section = fold_binary(op, left, section, right, right_section, mode);
  }
  if (left.add_symbol != nullptr) symbol_mark_used(*left.add_symbol);
  return section;
}

[[gnu::noinline]] qiv::qiv_section* parse_any_expression(int rank, expression& result,
                                                         expr_mode mode) {
  qiv::qiv_section* section = expr_operand(result, mode);
  if (!ends_expression(*input_position)) section = parse_operators(rank, result, section, mode);
  // Right operands come with a rank above 0, so resolving waits for the outermost level or for a
  // group in brackets.
  if (result.op != expr_op::constant && rank == 0 && mode == expr_mode::evaluate) {
    expr_resolve(result);
  }
  // A result that ended as a constant belongs to no other section, whatever its operands were.
  return result.op == expr_op::constant ? absolute_section : section;
}

qiv::qiv_section* take_lone_decimal(const lone_decimal& scan, expression& result) {
  take_lone_decimal_expression(scan, result);
  return absolute_section;
}

// A word behind the number is an operator only where the target has words for operators.
[[gnu::noinline]] qiv::qiv_section* parse_decimal_before_word(const lone_decimal& scan, int rank,
                                                              expression& result, expr_mode mode) {
  // The scan has not moved `input_position`, so the general parser starts again at the beginning
  // of the number.
  if (i386_operator_words_active()) return parse_any_expression(rank, result, mode);
  return take_lone_decimal(scan, result);
}

}  // namespace

qiv::qiv_section* expr_parse(int rank, expression& result, expr_mode mode) {
  if (plain_road(shortcut::expression_lone_decimal))
    return parse_any_expression(rank, result, mode);
  const lone_decimal scan = scan_lone_decimal(input_position);
  // `rank` plays no part for a number taken at once, since what follows it, such as the comma in
  // "4,", can be no operator.
  switch (scan.found) {
    case lone_decimal::verdict::taken: return take_lone_decimal(scan, result);
    case lone_decimal::verdict::before_word:
      return parse_decimal_before_word(scan, rank, result, mode);
    case lone_decimal::verdict::none: break;
  }
  return parse_any_expression(rank, result, mode);
}

void expr_set_precedence() {
  for (const expr_op op : {expr_op::multiply, expr_op::divide, expr_op::modulus}) {
    rank_of(op) = product_rank;
  }
}

// A rank of 0 makes the operator end the expression. Above 9 it binds even inside the operand of a
// prefix word, which parse_operator_word reads with rank 9.
void expr_set_rank(expr_op op, int rank) {
  kel_check(op >= expr_op::first_target && op <= expr_op::last_target);
  rank_of(op) = static_cast<int8_t>(rank);
}

}  // namespace kel
