// The part of matching that concerns vector instructions: indexes, broadcasts, masks, rounding, the
// encoding that was asked for, and the compressed displacement of EVEX.

#pragma once

#include <bit>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/matching/mismatch.h"

namespace kel::x86 {

inline bool is_broadcast_operand(unsigned n) {
  return insn.broadcast_op && insn.broadcast_op->operand == n;
}

inline int count_sizes(operand_type type, operand_bits sizes) {
  return std::popcount(type.bits(sizes).bits());
}

// A template operand such as "xmm or 32 bits of memory" has the sizes of both. If it names an
// element size beyond that of its broadcast, its vector sizes are those of the register alone.
inline operand_type memory_sizes_of(const insn_template& row, operand_type wanted) {
  const int broadcast_sizes = row.opcode_modifier.broadcast != broadcast_kind::none ? 1 : 0;
  const bool is_narrow =
      wanted.is(reg_class::simd) && count_sizes(wanted, op::element_sizes) > broadcast_sizes;
  return is_narrow ? wanted.without(op::vector_sizes) : wanted;
}

// The slow half of `check_vector_rules`.
match_error check_VecOperands(const insn_template& row);

// For a template whose operand types fit.
inline match_error check_vector_rules(const insn_template& row) {
  const bool is_plain = row.is_legacy() && !insn.mask_op && !insn.broadcast_op &&
                        !insn.rounding_op && insn.vec_pref == vector_preference::none &&
                        (insn.index_reg == nullptr || !insn.index_reg->type.has(op::vector_sizes));
  return is_plain ? match_error::none : check_VecOperands(row);
}

// Sets `insn.disp8_shift` for the chosen template, and decides anew whether a byte will do.
void compress_displacement(const insn_template& row);

}  // namespace kel::x86
