// The lower half of the parser: one operand, which its first character tells from all other kinds.

#include <algorithm>
#include <span>
#include <string>

#include "assembler/expression_arithmetic.h"
#include "assembler/expressions/flonum.h"
#include "assembler/expressions/nesting.h"
#include "assembler/expressions/numbers.h"
#include "assembler/expressions/parser.h"
#include "assembler/expressions/symbol_operand.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

// The operand of a prefix operator takes in only what binds tighter than this.
constexpr int prefix_operator_rank = 9;

// The assembler's own texts may spell out its internal names.
bool is_internal_marker(char c) { return c == dollar_label_marker && input_from_string; }

// The view leaves out the quotes but keeps any backslashes. An unclosed name ends at the end of
// the line, which is not passed, so the statement still ends there.
[[gnu::noinline]] std::string_view read_quoted_name() {
  const char* start = ++input_position;
  while (*input_position != '"' || input_position[-1] == '\\') {
    if (*input_position == '\0' || *input_position == '\n') {
      kel_warn("missing closing '\"'");
      return input_since(start);
    }
    ++input_position;
  }
  const std::string_view name = input_since(start);
  ++input_position;
  return name;
}

void set_operand(expression& result, expr_op op, symbol* sym, kel_value number) {
  result.op = op;
  result.add_symbol = sym;
  result.op_symbol = nullptr;
  result.add_number = number;
}

void apply_to_constant(char sign, expression& operand) {
  if (sign == '-') {
    operand.add_number = 0 - operand.add_number;
    operand.is_unsigned = false;
    // `extra_bit` extends the number by its sign: -5 is 0xFFFFFFFB with the bit set, and negating
    // that gives 5 with it clear. Zero has no negative, so its bit stays.
    if (operand.add_number != 0) operand.extra_bit = !operand.extra_bit;
  } else {
    operand.add_number = sign == '~' ? ~operand.add_number : operand.add_number == 0;
    operand.extra_bit = false;
  }
}

void apply_to_big_integer(char sign, expression& operand) {
  const std::span digits = std::span{big_number}.first(big_number_max_digits);
  // Digits above the count may be left from an earlier number, and the steps below work on the
  // full width.
  std::fill(digits.begin() + operand.add_number, digits.end(), 0);
  operand.is_unsigned = sign == '!';
  if (sign == '!') {
    return set_operand(operand, expr_op::constant, nullptr, significant_length(digits) == 0);
  }
  if (sign == '-') {
    negate_digits(digits);
  } else {
    complement_digits(digits);
  }
  // The upper digits were changed too and now count, so the number takes the whole width.
  operand.add_number = big_number_max_digits;
}

// Only a positive float can be given a sign.
bool negate_float() {
  // Changes `generic_flonum` in place. When this returns false the float is untouched, and
  // parse_unary keeps the sign as an operator over it.
  flonum_sign& sign = generic_flonum.sign;
  if (sign != flonum_sign::positive && sign != flonum_sign::positive_infinity) return false;
  sign = sign == flonum_sign::positive ? flonum_sign::negative : flonum_sign::negative_infinity;
  return true;
}

expr_op unary_operator(char sign) {
  if (sign == '-') return expr_op::uminus;
  return sign == '~' ? expr_op::bit_not : expr_op::logical_not;
}

// `input_position` is behind the operator.
[[gnu::noinline]] void parse_unary(char sign, expression& result, expr_mode mode) {
  const NestingLevel level;
  if (level.abandoned(result)) return;
  // Reads one operand and no binary operator, so "-1+2" negates only the 1. Operators in a row
  // nest: for "-~1" the inner call gives 0xFFFFFFFE and the outer one 2.
  expr_operand(result, mode);

  if (is_missing(result)) {
    return kel_warn("Unary operator %c ignored because bad operand follows", sign);
  }
  if (sign == '+') return;
  if (result.op == expr_op::constant) return apply_to_constant(sign, result);
  if (is_big_integer(result)) return apply_to_big_integer(sign, result);
  if (is_float(result) && sign == '-' && negate_float()) return;
  // What cannot be computed here is wrapped in an expression symbol, so "-(a+b)" becomes `uminus`
  // over one symbol that stands for a+b.
  set_operand(result, unary_operator(sign), &expr_build_symbol(result), 0);
}

[[gnu::noinline]] qiv::qiv_section* parse_group(char closing, expression& result, expr_mode mode) {
  const NestingLevel level;
  if (level.abandoned(result)) return absolute_section;
  ++input_position;
  qiv::qiv_section* section = expr_parse(0, result, mode);
  // Giving up has moved to the end of the statement, so going on would add a message about a
  // missing bracket.
  if (level.abandoned(result)) return absolute_section;

  if (at_statement_end()) {
    kel_error("missing '%c'", closing);
  } else if (!accept_char(closing)) {
    kel_error("found '%c', expected: '%c'", *input_position, closing);
  }
  // expr_operand returns a group without calling finish_operand, so the blanks behind the bracket
  // are skipped here.
  skip_blank();
  return section;
}

// A word that the target has made a prefix operator.
[[gnu::noinline]] void parse_operator_word(expr_op op, expression& result, expr_mode mode) {
  if (is_unary(op)) return parse_unary(operator_spelling(op).front(), result, mode);
  const NestingLevel level;
  if (level.abandoned(result)) return;
  // Only operators ranked above 9 join the operand. With the ranks of the core, a prefix word
  // before "a+4" therefore applies to `a` alone.
  expr_parse(prefix_operator_rank, result, mode);
  set_operand(result, op, &expr_build_symbol(result), 0);
}

void parse_name(expression& result, expr_mode mode) {
  const std::string_view name = expr_get_symbol_name();
  if (!name.empty()) {
    // The 1 asks for a word in operand position, where scan_target_operator passes 2. The target
    // is asked before the symbol table, so its words win over symbols of the same name.
    const expr_op op = intel_parse_name(name, 1);
    if (op == expr_op::illegal) {
      // After the message the name is still tried as an operand of the target and then as a
      // symbol, so the parse goes on.
      kel_error("invalid use of operator \"%s\"", name);
    } else if (op != expr_op::absent) {
      return parse_operator_word(op, result, mode);
    }
    if (md_parse_name_operand(name, result)) return;
  }
  expr_refer_to_symbol(symbol_find_or_create(name), result, mode);
}

bool accept_keyword(std::string_view keyword) {
  // The keyword must be in lower case, since only the input is converted. The first mismatch ends
  // the loop, so it does not run past the terminator of the text.
  for (size_t i = 0; i < keyword.size(); ++i) {
    if (util::to_lower(input_position[i]) != keyword[i]) return false;
  }
  // Rejects a longer name such as ".sizeof.x" before `input_position` has moved, so that it can be
  // read as an ordinary name.
  if (is_name_part(input_position[keyword.size()])) return false;
  input_position += keyword.size();
  return true;
}

// ".startof.(name)" and ".sizeof.(name)" are undefined symbols that the linker knows by their
// names.
[[gnu::noinline]] void parse_section_query(std::string_view keyword, expression& result) {
  const auto require = [](char bracket) {
    skip_blank();
    const bool found = accept_char(bracket);
    if (!found) kel_error("syntax error in .startof. or .sizeof.");
    return found;
  };

  // Holds for the early returns below, which leave the caller with a missing operand.
  result.op = expr_op::absent;
  if (!require('(')) return;
  skip_blank();
  const std::string_view name = expr_get_symbol_name();
  if (name.empty()) {
    kel_error("expected symbol name");
    if (!accept_char(')')) skip_rest_of_statement();
    return;
  }
  // For ".sizeof.(.text)" the symbol is named ".sizeof..text".
  set_operand(result, expr_op::symbol, &symbol_make_undefined(std::string{keyword}.append(name)),
              0);
  require(')');
}

[[gnu::noinline]] void parse_dot_operand(expression& result, expr_mode mode) {
  // A dot with no name behind it is the current location, while ".L1" is a name.
  if (!is_name_part(input_position[1])) {
    ++input_position;
    return expr_current_location(result);
  }
  for (const std::string_view keyword : {".startof.", ".sizeof."}) {
    if (accept_keyword(keyword)) return parse_section_query(keyword, result);
  }
  parse_name(result, mode);
}

// There are no escapes and no closing quote. The end of the line is read but not passed.
void parse_character(expression& result) {
  const char c = *++input_position;
  if (c != '\0' && c != '\n') ++input_position;
  // The cast extends the sign: a byte of 0xFF gives 0xFFFFFFFF, while 'A gives 65.
  set_operand(result, expr_op::constant, nullptr, static_cast<kel_value>(static_cast<int8_t>(c)));
}

[[gnu::noinline]] void parse_target_operand(expression& result) {
  const NestingLevel level;
  if (level.abandoned(result)) return;
  // If this is still absent after md_operand, the target did not know the operand.
  result.op = expr_op::absent;
  md_operand(result);
  if (level.abandoned(result) || result.op != expr_op::absent) return;
  ++input_position;
  level.report_bad_operand();
  set_operand(result, expr_op::constant, nullptr, 0);
}

// Clears the fields that the operator does not use, and settles the symbols of the others.
qiv::qiv_section* finish_operand(expression& result, bool freezes) {
  skip_all_blanks();
  switch (result.op) {
    case expr_op::illegal:
    // parse_right_operand relies on this 0: it turns an absent operand into a constant by changing
    // `op` alone.
    case expr_op::absent: result.add_number = 0; [[fallthrough]];
    case expr_op::constant:
    case expr_op::register_:
    case expr_op::big:
      result.add_symbol = result.op_symbol = nullptr;
      return result.op == expr_op::register_ ? register_section : absolute_section;
    case expr_op::symbol:
    case expr_op::uminus:
    case expr_op::bit_not: result.op_symbol = nullptr; break;
    default: break;
  }
  if (result.add_symbol != nullptr) symbol_mark_used(*result.add_symbol);
  if (freezes) {
    result.add_symbol = symbol_clone_if_forward(result.add_symbol);
    if (result.op_symbol != nullptr) result.op_symbol = symbol_clone_if_forward(result.op_symbol);
  }
  return result.op == expr_op::symbol ? result.add_symbol->section : absolute_section;
}

}  // namespace

// Most operands are names and numbers, read here without calls of this file's own.
[[gnu::flatten]] qiv::qiv_section* expr_operand(expression& result, expr_mode mode) {
  result.is_unsigned = true;
  result.extra_bit = false;
  // Tells later whether another operand began inside this one. If the outer call for "-a" takes 7,
  // the inner one takes 8: the inner finds 8 unchanged and freezes `a`, the outer finds 8 instead
  // of 7 and does not.
  const uint32_t serial = ++expr_operands_begun;
  skip_blank();

  const char c = *input_position;
  if (util::is_digit(c)) {
    parse_number(result);
  } else if (c == '.') {
    parse_dot_operand(result, mode);
  } else if (is_name_start(c) || c == '"' || is_internal_marker(c)) {
    parse_name(result, mode);
  } else if (c == '-' || c == '+' || c == '~' || c == '!') {
    ++input_position;
    parse_unary(c, result, mode);
  } else if (c == '(' || (c == '[' && !i386_index_operator_active())) {
    // Where the target has "[" as its index operator, a "[" here goes on to parse_target_operand
    // instead.
    return parse_group(c == '(' ? ')' : ']', result, mode);
  } else if (c == ',' || is_statement_end(c)) {
    result.op = expr_op::absent;
  } else if (c == '\'') {
    parse_character(result);
  } else {
    parse_target_operand(result);
  }
  // Forward references are frozen where they are named. To do it again for each operator around
  // them would copy the whole tree each time.
  return finish_operand(result, mode != expr_mode::defer && expr_operands_begun == serial);
}

qiv::qiv_section* expr_symbol_name_operand(std::string_view name, expression& result,
                                           expr_mode mode) {
  return expr_symbol_operand(symbol_find_or_create(name), result, mode);
}

// Reads one operand without the operators behind it: "3+4" gives 3 and stops at the "+". A missing
// operand gives 0, and the kind of the operand is not checked.
kel_value expr_single_number() {
  expression operand;
  expr_operand(operand, expr_mode::normal);
  return operand.add_number;
}

// With no name at hand the view is empty and `input_position` stays. The view points into the
// input text, so it holds only as long as that text does.
std::string_view expr_get_symbol_name() {
  char* const start = input_position;
  if (!is_name_start(*start) && !is_internal_marker(*start)) {
    return *start == '"' ? read_quoted_name() : input_since(start);
  }
  char* end = start;
  // The first character was checked above. A marker inside the name ends the inner loop, and the
  // next round steps over it.
  do {
    do ++end;
    while (is_name_part(*end));
  } while (is_internal_marker(*end));
  input_position = end;
  return input_since(start);
}

}  // namespace kel
