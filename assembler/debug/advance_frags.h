// The forms of a call-frame advance, for those who emit one.

#pragma once

#include <cstdint>

#include "assembler/values.h"

namespace kel {

struct expression;

// The size of the operand of DW_CFA_advance_loc4.
inline constexpr uint32_t longest_advance_operand = 4;

struct advance_form {
  uint8_t opcode;  // holds the delta if there is no operand
  uint32_t operand_size;
};

advance_form shortest_advance(kel_value delta);

// Emits an advance, opcode included, whose form relaxation will choose. The distance is in bytes.
void emit_relaxable_advance(const expression& distance, uint32_t code_alignment);

}  // namespace kel
