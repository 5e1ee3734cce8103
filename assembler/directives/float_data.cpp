/*
 * Turns floating-point operands into bytes and stores them in the current section, either as a
 * list of values or as one value repeated. Both handlers check the section first and then read
 * each value through `parse_float`, which takes decimal text or, after a colon, the raw bits in
 * hexadecimal. An empty result means that the rest of the statement has already been skipped, so
 * the handlers return at once without asking for its end.
 */
#include "assembler/directives/float_data.h"

#include <algorithm>
#include <optional>

#include "assembler/directives/operands.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/ieee_float.h"
#include "assembler/fragments/subsection.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

// In this form an extended number is padded to 12 bytes.
std::optional<size_t> hex_float_size(char type) {
  switch (util::to_lower(type)) {
    case 'f':
    case 's': return 4;
    case 'd':
    case 'r': return 8;
    case 'x':
    case 'p': return 12;
    default: kel_error("unknown floating type type '%c'", type); return std::nullopt;
  }
}

// The bits themselves, most significant first; those that are left out are 0.
std::optional<float_literal> parse_hex_float(char type) {
  const std::optional<size_t> size = hex_float_size(type);
  if (!size) return std::nullopt;

  float_literal literal{.bytes = {}, .size = *size, .error = {}};
  // Counts down from the top digit, two to a byte.
  size_t nibbles_left = 2 * *size;
  for (; util::is_hex_digit(*input_position) || *input_position == '_'; ++input_position) {
    if (*input_position == '_') continue;
    if (nibbles_left-- == 0) {
      kel_warn("floating point constant too large");
      return std::nullopt;
    }
    // The lowest byte comes first in `bytes`. For type 'f' the count starts at 8, so in ":3f8" the
    // digits 3 and f fill the high and low half of `bytes[3]`, and 8 the high half of `bytes[2]`:
    // 0x3f800000, which is 1.0.
    literal.bytes[nibbles_left / 2] |= util::hex_digit_value(*input_position)
                                       << 4 * (nibbles_left % 2);
  }
  return literal;
}

std::optional<float_literal> parse_decimal_float(char type) {
  const float_literal literal = md_float_literal(type);
  if (literal.error.empty()) return literal;
  kel_error("bad floating literal: %s", literal.error);
  return std::nullopt;
}

// After a bad value the rest of the statement is skipped.
std::optional<float_literal> parse_float(int type) {
  // Skips a prefix such as "0f" or "0d". Its letter is not looked at further, since the
  // directive's own type decides the format.
  if (input_position[0] == '0' && util::is_letter(input_position[1])) input_position += 2;
  const auto letter = static_cast<char>(type);
  std::optional<float_literal> literal =
      accept_char(':') ? parse_hex_float(letter) : parse_decimal_float(letter);
  if (!literal) skip_rest_of_statement();
  return literal;
}

// Reports a section that cannot hold floats, and skips the statement.
bool section_takes_floats() {
  if (current_section == absolute_section) {
    kel_error("attempt to store float in absolute section");
  } else if (section_is_zero_fill(current_section)) {
    kel_error("attempt to store float in section `%s'", current_section->name);
  } else {
    return true;
  }
  skip_rest_of_statement();
  return false;
}

}  // namespace

void s_float(int type) {
  // The order matters: a directive without operands is accepted quietly in any section, even one
  // that cannot hold floats.
  if (is_statement_end_next() || !section_takes_floats()) return;
  i386_data_directive_hook(1);
  do {
    const std::optional<float_literal> literal = parse_float(type);
    if (!literal) return;
    // Each value is stored before the next is read, so those ahead of a bad one remain in the
    // output.
    frag_append_bytes({literal->bytes.data(), literal->size});
  } while (accept_comma());
  require_end_of_statement();
}

void s_dcb_float(int type) {
  i386_data_directive_hook(1);
  const MriField field;
  const kel_value count = parse_absolute_value();
  if (!accept_comma()) {
    kel_error("missing value");
    return skip_rest_of_statement();
  }
  if (!section_takes_floats()) return;
  const std::optional<float_literal> literal = parse_float(type);
  if (!literal) return;

  // A count of zero or less stores nothing, though the value has been read and checked by then.
  if (as_signed(count) > 0) {
    frag_alloc_check();
    const auto size = static_cast<uint16_t>(literal->size);
    // The value is written once and the count goes with the fragment, so 1000 floats of 4 bytes
    // need only 4 bytes here.
    std::copy_n(literal->bytes.begin(), size,
                frag_add_variable(frag_kind::fill, size, size, 0, nullptr, count));
  }
  require_end_of_statement();
}

}  // namespace kel
