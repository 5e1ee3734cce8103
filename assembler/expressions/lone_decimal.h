// Most expressions of a compiler are one short decimal number, perhaps negative. The scan that
// tells them is a leaf, so that it saves no registers, and it stands inline wherever numbers are
// read most; only a word behind the number, which may be an operator, needs a call to tell. What
// it takes is what the general parser would make of the same text.

#pragma once

#include <optional>

#include "assembler/expressions/expression.h"
#include "assembler/expressions/numbers.h"
#include "assembler/input/cursor.h"
#include "assembler/shortcuts.h"
#include "assembler/target_hooks.h"
#include "utility-library/characters.h"

namespace kel {

// What follows most operands, and can begin no operator of the core or the target.
inline constexpr auto expression_end_chars = util::make_byte_table<bool>([](int c) {
  return is_statement_end(static_cast<char>(c)) || c == ',' || c == '(' || c == ')';
});

inline bool ends_expression(char c) { return expression_end_chars[static_cast<uint8_t>(c)]; }

struct lone_decimal {
  enum class verdict : uint8_t { none, taken, before_word };

  verdict found = verdict::none;
  bool negative = false;
  kel_value value = 0;
  char* end = nullptr;  // where the expression ends, when it is taken
};

[[gnu::always_inline]] inline lone_decimal scan_lone_decimal(char* start) {
  lone_decimal scan;
  char* first = start;
  if (*first == '-') {
    scan.negative = true;
    ++first;
  }
  // The first digit stands apart, so that the loop runs only for longer numbers.
  kel_value value = static_cast<uint8_t>(*first) - kel_value{'0'};
  if (value >= 10) return scan;
  char* end = first + 1;
  for (kel_value digit; (digit = static_cast<uint8_t>(*end) - kel_value{'0'}) < 10; ++end) {
    value = value * 10 + digit;
  }
  scan.value = value;

  const auto length = static_cast<size_t>(end - first);
  if (length > max_safe_decimal_digits) return scan;
  if (*first == '0' && (length > 1 || scan.negative)) return scan;
  scan.found = lone_decimal::verdict::taken;
  if (!ends_expression(*end)) {
    // So in ".loc 1 20 3 is_stmt 0" each number stands alone.
    if (*end != ' ') return {};
    if (!util::is_digit(end[1])) {
      if (!util::is_letter(end[1])) return {};
      scan.found = lone_decimal::verdict::before_word;
    }
    ++end;
  }
  scan.end = end;
  return scan;
}

// A word behind the number is an operator only where the target has words for operators.
inline bool stands_alone(const lone_decimal& scan) {
  return scan.found == lone_decimal::verdict::taken ||
         (scan.found == lone_decimal::verdict::before_word && !i386_operator_words_active());
}

inline kel_value value_of(const lone_decimal& scan) {
  return scan.negative ? 0 - scan.value : scan.value;
}

// Moves past the number and makes `result` the constant; the target's word stays.
inline void take_lone_decimal_expression(const lone_decimal& scan, expression& result) {
  input_position = scan.end;
  result = {.add_number = value_of(scan),
            .op = expr_op::constant,
            .is_unsigned = !scan.negative,
            .extra_bit = scan.negative,
            .target_word = result.target_word};
}

// The value of a whole expression that is one decimal number, or none with `input_position`
// unmoved. As the parser does, it steps over one space before the number, and not over a tab,
// which only text that the scrubber took for the inside of a string still holds.
[[gnu::always_inline]] inline std::optional<kel_value> expr_lone_decimal() {
  if (plain_road(shortcut::lone_decimal_value)) return std::nullopt;
  const lone_decimal scan = scan_lone_decimal(input_position + (*input_position == ' ' ? 1 : 0));
  if (!stands_alone(scan)) return std::nullopt;
  input_position = scan.end;
  return value_of(scan);
}

// The same as the expression `expr_parse` makes of it; false with `input_position` unmoved.
[[gnu::always_inline]] inline bool expr_take_lone_decimal(expression& result) {
  if (plain_road(shortcut::lone_decimal_expression)) return false;
  const lone_decimal scan = scan_lone_decimal(input_position);
  if (!stands_alone(scan)) return false;
  take_lone_decimal_expression(scan, result);
  return true;
}

}  // namespace kel
