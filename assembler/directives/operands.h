// The numeric operands that many directives share. Each is read at the cursor, and after a report
// each still gives a usable value, so that the directive can finish its statement.

#pragma once

#include <optional>

#include "assembler/values.h"

namespace qiv {
struct qiv_section;
}

namespace kel {

struct expression;

// An expression that must be constant now. One that is absent is 0, without a message.
kel_value parse_absolute_expr(expression& expr);
kel_value parse_absolute_value();

// The same, but only if a digit is next.
std::optional<kel_value> parse_optional_number();

struct value_and_delimiter {
  kel_value value;
  char delimiter;
};

// Also steps over the character after the value, unless it ends the statement.
value_and_delimiter parse_absolute_then_char();

// Returns the section of the address.
qiv::qiv_section* parse_address_expr(expression& expr);

// Warns that an address is undefined and makes it 0. Returns the absolute section.
qiv::qiv_section* undefined_symbol_zero(expression& expr);

}  // namespace kel
