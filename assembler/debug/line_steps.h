// The steps of a line program. Each moves the line and the address and appends a row, in as few
// bytes as the special opcodes allow, or moves the address and ends the sequence.

#pragma once

#include <array>
#include <cstdint>

#include "assembler/debug/code_position.h"

namespace kel {

// A special opcode is `line_opcode_base` + (line delta - `line_base`) + `line_range` * address
// delta.
inline constexpr int line_base = -5;
inline constexpr uint32_t line_range = 14;
inline constexpr uint32_t line_opcode_base = 13;

struct line_step {
  kel_signed line_delta = 0;
  bool ends_sequence = false;
};

inline constexpr line_step end_of_sequence{.ends_sequence = true};

struct line_step_code {
  std::array<uint8_t, 16> bytes{};
  uint32_t size = 0;
  uint32_t address_field = 0;  // where a fixed advance has its operand
};

line_step_code emit_inc_line_addr(line_step step, kel_value address_delta);

// The form for a linker that moves code: the address is a field of its own, which a relocation can
// reach. It holds the delta in 2 bytes while that is safe, else the whole address.
line_step_code encode_fixed_advance(line_step step, kel_value address_delta, uint32_t address_size);

// Whether steps take that form. No linker for this target needs it.
inline constinit bool linker_relaxes_code = false;

void emit_line_step(line_step step, kel_value address_delta);

// For two positions in `section`. If their distance is not known yet, relaxation sizes the step.
void emit_line_step_between(line_step step, code_position from, code_position to,
                            qiv::qiv_section* section);

}  // namespace kel
