#include "assembler/expressions/plain_names.h"

#include "assembler/expressions/folding.h"
#include "assembler/expressions/lone_decimal.h"
#include "assembler/expressions/parser.h"
#include "assembler/expressions/symbol_operand.h"
#include "assembler/shortcuts.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

// The end of a name that begins at `start`, or null. A name that begins with '.' may be the
// location counter or ".sizeof.", and a quoted one holds escapes: those are left to the parser.
// So is a name behind which the assembler's own texts put an internal marker, since no expression
// ends at one.
[[gnu::always_inline]] inline char* plain_name_end(char* start) {
  if (!is_name_start(*start) || *start == '.') return nullptr;
  // The labels of a compiler run to a dozen characters or more, so the loop takes four at a time.
  for (char* end = start + 1;; end += 4) {
    if (!is_name_part(end[0])) return end;
    if (!is_name_part(end[1])) return end + 1;
    if (!is_name_part(end[2])) return end + 2;
    if (!is_name_part(end[3])) return end + 3;
  }
}

std::string_view text_between(const char* start, const char* end) {
  return {start, static_cast<size_t>(end - start)};
}

}  // namespace

bool expr_take_plain_names(expression& result) {
  if (!i386_names_are_symbols() || plain_road(shortcut::plain_name_difference)) return false;
  char* const minuend = input_position + (*input_position == ' ' ? 1 : 0);
  char* const minuend_end = plain_name_end(minuend);
  if (minuend_end == nullptr) return false;
  char* const subtrahend = minuend_end + 1;
  char* const subtrahend_end = *minuend_end == '-' ? plain_name_end(subtrahend) : nullptr;
  char* const end = subtrahend_end != nullptr ? subtrahend_end : minuend_end;
  if (!ends_expression(*end)) return false;

  symbol& minuend_symbol = symbol_find_or_create(text_between(minuend, minuend_end));
  input_position = minuend_end;
  qiv::qiv_section* section = expr_symbol_operand(minuend_symbol, result, expr_mode::normal);
  if (subtrahend_end == nullptr) return true;

  // The statement's first expression nests in nothing, so the parser's bound on depth cannot be
  // reached by its right operand. That is mostly the start of the same function or section as on
  // the line before.
  static constinit symbol_memo last_subtrahend;
  symbol& subtrahend_symbol =
      symbol_find_or_create(text_between(subtrahend, subtrahend_end), last_subtrahend);
  input_position = subtrahend_end;
  expression right;
  qiv::qiv_section* right_section =
      expr_symbol_operand(subtrahend_symbol, right, expr_mode::normal);
  if (result.op == expr_op::symbol && right.op == expr_op::symbol) {
    fold_symbols(expr_op::subtract, result, section, right, right_section);
  } else {
    fold_binary(expr_op::subtract, result, section, right, right_section, expr_mode::normal);
  }
  if (result.add_symbol != nullptr) symbol_mark_used(*result.add_symbol);
  return true;
}

}  // namespace kel
