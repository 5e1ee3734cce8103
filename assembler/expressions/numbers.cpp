/*
 * Turns the text of a literal at `input_position` into an expression and leaves `input_position`
 * behind what it read. parse_number tells the kind by the first characters, and integers of all
 * radixes meet in read_integer. What fits in 32 bits becomes a constant. A longer integer stays in
 * the shared `big_number` and a float in the shared `generic_flonum`, with a positive count or a
 * negative code in `add_number`, so the caller must use them before the next such literal is read.
 */
#include "assembler/expressions/numbers.h"

#include <algorithm>
#include <span>

#include "assembler/expressions/flonum.h"
#include "assembler/input/cursor.h"
#include "assembler/symbols/numbered_labels.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

constexpr size_t digits_per_word = 2;
constexpr size_t hex_digits_per_word = 8;
constexpr size_t words_with_underscores = 4;

// So many characters always fit in 32 bits.
constexpr size_t safe_length(unsigned radix) {
  switch (radix) {
    case 2: return 32;
    case 8: return 10;
    case 10: return max_safe_decimal_digits;
    default: return hex_digits_per_word;
  }
}

// The value is taken modulo 2^32.
kel_value read_digits(unsigned radix) {
  kel_value value = 0;
  char* next = input_position;
  for (unsigned digit; (digit = util::hex_digit_value(*next)) < radix; ++next) {
    value = value * radix + digit;
  }
  input_position = next;
  return value;
}

// These two fill `big_number`, and return how many of its digits are significant.

[[gnu::noinline]] size_t convert_long_number(std::string_view text, unsigned radix) {
  size_t length = 0;
  bool truncated = false;
  big_number.fill(0);
  for (const char c : text) {
    // Each digit multiplies the words in use by the radix, and a carry out of the top one becomes
    // a new word. Leading zeros carry nothing, so "0x0000000012" ends with a length of 1.
    const std::span digits = std::span{big_number}.first(length);
    const LITTLENUM carry = multiply_and_add(digits, radix, util::hex_digit_value(c));
    if (carry == 0) continue;
    if (length < big_number_max_digits) {
      big_number[length++] = carry;
    } else {
      truncated = true;
    }
  }
  if (truncated) kel_warn("bignum truncated to %d bytes", length * sizeof(LITTLENUM));
  return length;
}

// Hexadecimal words between underscores, the most significant first.
[[gnu::noinline]] size_t read_underscore_number() {
  const std::span digits = std::span{big_number}.first(big_number_max_digits);
  size_t words = 0;
  big_number.fill(0);
  do {
    const char* start = input_position;
    const kel_value word = read_digits(16);
    if (input_since(start).size() > hex_digits_per_word) {
      kel_error("a bignum with underscores may not have more than 8 hex digits in any word");
    }
    // Moves the earlier words up by 32 bits, which frees the two lowest digits for this one. Of
    // "0x1_2_3_4" the 4 ends lowest.
    std::shift_right(digits.begin(), digits.end(), digits_per_word);
    store_big_number_word(word);
    ++words;
  } while (accept_char('_'));

  if (words != words_with_underscores) {
    kel_error("a bignum with underscores must have exactly 4 words");
  }
  // Counted without leading zeros, so "0x0_0_0_5" has a length of 1 and read_integer makes it the
  // constant 5.
  return significant_length(digits);
}

void skip_type_suffixes() {
  if (util::to_lower(*input_position) == 'u') ++input_position;
  while (util::to_lower(*input_position) == 'l') ++input_position;
}

void set_symbol(expression& result, symbol& sym) {
  result.op = expr_op::symbol;
  result.add_symbol = &sym;
  result.add_number = 0;
}

void set_number(expression& result, expr_op op, kel_value number) {
  result.op = op;
  result.add_number = number;
}

[[gnu::noinline]] void refer_to_numbered_label(kel_value number, expression& result) {
  // Steps past the letter in either case. Instance 1 is the next definition, which may not exist
  // yet, so its symbol is created; instance 0 is the latest, which must be defined already.
  if (*input_position++ == 'f') {
    return set_symbol(result, symbol_find_or_create(fb_label_make_name(number, 1)));
  }
  symbol* latest = symbol_find_name(fb_label_make_name(number, 0));
  if (latest != nullptr && S_IS_DEFINED(*latest)) return set_symbol(result, *latest);
  kel_error("backward ref to unknown label \"%d:\"", number);
  set_number(result, expr_op::constant, 0);
}

// Inlined where the radix is known, because most operands of a program pass through here.
[[gnu::always_inline]] inline void read_integer(unsigned radix, expression& result) {
  char* const start = input_position;
  kel_value value = read_digits(radix);

  size_t big_length = 0;
  if (radix == 16 && *input_position == '_') {
    // read_digits stopped at the underscore, so the text is read again from its first word, and
    // `value` is rebuilt from the two lowest digits.
    input_position = start;
    big_length = read_underscore_number();
    value = big_number[0] | kel_value{big_number[1]} << littlenum_bits;
  } else if (input_since(start).size() > safe_length(radix)) {
    big_length = convert_long_number(input_since(start), radix);
  }

  // The size of the number decides, not the length of its text: up to two digits of 16 bits fit in
  // `value`, which then lost nothing.
  if (big_length > digits_per_word) {
    set_number(result, expr_op::big, static_cast<kel_value>(big_length));
  } else {
    set_number(result, expr_op::constant, value);
  }
  if (!util::is_letter(*input_position)) return;
  skip_type_suffixes();
  if (result.op == expr_op::constant && (*input_position == 'b' || *input_position == 'f')) {
    refer_to_numbered_label(value, result);
  }
}

atof_result read_flonum(const char* text) {
  return atof_generic(text, ".", i386_char_sets.exponent_letters, generic_flonum);
}

// "0f" also is the next label 0, as in "0f+1f" or "0f-0b".
bool is_float_after_0f(const char* text) {
  const size_t length = read_flonum(text).length;
  // In "0f+1f" the number "+1" is followed by "f", so this is label 0 plus label 1. A sign alone
  // is no number either.
  const size_t sign_length = *text == '+' || *text == '-' ? 1 : 0;
  return length > sign_length && text[length] != 'f' && text[length] != 'b';
}

bool is_float_prefix(const char* letter) {
  if (*letter == 'f') return is_float_after_0f(letter + 1);
  return std::string_view{"degrDEFG"}.find(*letter) != std::string_view::npos;
}

// A number whose "0" is followed by a letter.
[[gnu::noinline]] void parse_prefixed_number(expression& result) {
  const char letter = input_position[1];
  const char lower = util::to_lower(letter);
  // "0b1" is binary, but "0b" before anything other than 0 or 1 goes on to the label case below.
  if (lower == 'x' || (lower == 'b' && util::hex_digit_value(input_position[2]) < 2)) {
    input_position += 2;
    integer_constant(lower == 'x' ? 16 : 2, result);
  } else if (is_float_prefix(&input_position[1])) {
    input_position += 2;
    expr_float_constant(result);
    // Replaces the -1 with the negated lower-case letter, -102 for "0f", so that the type letter
    // stays known.
    result.add_number = static_cast<kel_value>(-lower);
  } else if (letter == 'b' || letter == 'f') {
    // `input_position` is still at the "0", so read_integer reads that and then finds the letter
    // of the label.
    integer_constant(10, result);
  } else {
    ++input_position;
    set_number(result, expr_op::constant, 0);
  }
}

}  // namespace

void parse_number(expression& result) {
  if (*input_position != '0') return read_integer(10, result);
  const char second = input_position[1];
  if (util::is_letter(second)) return parse_prefixed_number(result);
  // Steps over the leading 0, so "017" reads the octal digits "17" and gives 15.
  ++input_position;
  if (util::hex_digit_value(second) < 8) return integer_constant(8, result);
  set_number(result, expr_op::constant, 0);
}

void integer_constant(unsigned radix, expression& result) {
  // Happens when no digits follow the prefix, as in "0x" at the end of a statement.
  if (at_statement_end()) return set_number(result, expr_op::absent, 0);
  read_integer(radix, result);
}

void expr_float_constant(expression& result) {
  const atof_result number = read_flonum(input_position);
  input_position += number.length;
  if (number.status == atof_status::exponent_overflow) {
    kel_error("bad floating-point constant: exponent overflow");
  } else if (number.status != atof_status::ok) {
    kel_error("bad floating-point constant: unknown error code=%d", number.status);
  }
  set_number(result, expr_op::big, static_cast<kel_value>(-1));
}

}  // namespace kel
