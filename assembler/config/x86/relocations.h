// Which relocation a field of an instruction or of a data directive gets.

#pragma once

#include <cstddef>
#include <cstdint>

#include "assembler/expressions/expression.h"
#include "object-library/core/relocation_codes.h"

namespace kel::x86 {

// The offset of `add_symbol` in its section, plus `add_number`.
inline constexpr expr_op section_relative_op = expr_op::first_target;

enum class field_sign : int8_t { either = -1, is_unsigned = 0, is_signed = 1 };

// The code for such a field, or `explicit_code` after a check that it suits the field.
// QIV_RELOC_NONE stands for no explicit code, and is the result after an error.
qiv::qiv_reloc_code reloc_for_size(size_t size, bool pc_relative, field_sign sign,
                                   qiv::qiv_reloc_code explicit_code);

}  // namespace kel::x86
