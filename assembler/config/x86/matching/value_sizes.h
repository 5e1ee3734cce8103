// The sizes of immediates and displacements. Before matching, a value gets the bit of every size
// that can hold it, so that the first template to fit is the shortest. Afterwards one size is left.

#pragma once

#include <cstdint>

#include "assembler/values.h"

namespace kel::x86 {

constexpr bool fits_in_signed_byte(kel_value value) {
  return as_signed(value) >= INT8_MIN && as_signed(value) <= INT8_MAX;
}

// As a signed or as an unsigned number.
constexpr bool fits_in_word(kel_value value) {
  return as_signed(value) >= INT16_MIN && as_signed(value) <= UINT16_MAX;
}

// In units of 2^shift.
constexpr bool fits_in_disp8(kel_value value, unsigned shift) {
  return value % (1U << shift) == 0 && fits_in_signed_byte(as_signed(value) >> shift);
}

void optimize_imm();
void narrow_displacements();

// False after the report that nothing decides the size of an immediate.
bool finalize_imm();

}  // namespace kel::x86
