// Why a template does not fit an instruction.

#pragma once

#include <cstdint>

#include "assembler/config/x86/tables/operand_type.h"

namespace kel::x86 {

enum class match_error : uint8_t {
  operand_size,
  operand_type,
  register_type,
  number_of_operands,
  invalid_suffix,
  bad_imm4,
  intel_mnemonic,
  syntax,
  unsupported,
  invalid_sib_address,
  invalid_vsib_address,
  vector_registers_not_distinct,
  tile_registers_not_distinct,
  vector_index_register,
  unsupported_broadcast,
  broadcast_needed,
  unsupported_masking,
  mask_not_on_destination,
  no_default_mask,
  unsupported_rounding,
  rounding_not_last_immediate,
  invalid_register_operand,
  none,
};

void report_mismatch(match_error error);

// An operand as it was given, and what the template wants in its place.
struct operand_pairing {
  operand_type given;
  operand_type wanted;

  // Whether it is a register, or memory of a stated size where a register could stand.
  bool has_register_size() const {
    const auto is_register = [](operand_type type) {
      return type.is(reg_class::general) || type.is(reg_class::simd);
    };
    return is_register(given) || (given.has(op::any_disp | op::base_index) &&
                                  !given.has(op::unspecified) && is_register(wanted));
  }
};

// Two operands for which the template offers the same sizes must choose the same one.
inline bool register_operands_size_match(operand_pairing a, operand_pairing b) {
  constexpr operand_bits sizes = op::element_sizes | op::vector_sizes;
  return a.given.bits(sizes) == b.given.bits(sizes) || !a.wanted.has(b.wanted.bits(sizes)) ||
         !a.has_register_size() || !b.has_register_size();
}

}  // namespace kel::x86
