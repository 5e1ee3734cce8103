// The suffix "@SECREL32", which asks for a symbol's offset in its section. The expression parser
// does not know it, so an operand that has one is parsed from a copy without it.

#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "object-library/core/relocation_codes.h"

namespace kel {
struct expression;
}

namespace kel::x86 {

// The field of such an operand has 32 bits, or in 64-bit code 32 or 64.
struct reloc_suffix {
  qiv::qiv_reloc_code code;
  size_t offset;     // of the "@", from `input_position`
  size_t length;     // of the word behind the "@"
  std::string text;  // the operand without the suffix, with the character that ends it
};

// Looks at the operand at `input_position`, and does not move.
std::optional<reloc_suffix> parse_reloc_suffix();

// Parses one operand of a data directive as the target would, Intel words and suffix included.
qiv::qiv_reloc_code i386_data_expression(expression& result, size_t size);

}  // namespace kel::x86
