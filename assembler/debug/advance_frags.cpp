// A CFA-advance frag ends its fixed part with the opcode and has room for the longest operand. Its
// symbol is the distance, its `subtype` the code alignment that divides the distance, and its
// `offset` the size that the operand has now.

#include "assembler/debug/advance_frags.h"

#include "assembler/debug/advance_shrinking.h"
#include "assembler/fragments/frag.h"
#include "assembler/symbols/resolution.h"
#include "object-library/debug/dwarf_constants.h"

namespace kel {

namespace {

constexpr kel_signed size_without_opcode = -1;

kel_value delta_of(const frag& fragment) {
  const kel_signed distance = as_signed(resolve_symbol_value(*fragment.sym));
  return static_cast<kel_value>(distance / as_signed(fragment.subtype));
}

kel_signed size_for(kel_value delta) {
  return delta == 0 ? size_without_opcode : as_signed(shortest_advance(delta).operand_size);
}

}  // namespace

advance_form shortest_advance(kel_value delta) {
  if (delta < qiv::dwarf_cfa_operand_limit) {
    return {static_cast<uint8_t>(qiv::DW_CFA_advance_loc + delta), 0};
  }
  if (delta <= UINT8_MAX) return {qiv::DW_CFA_advance_loc1, 1};
  if (delta <= UINT16_MAX) return {qiv::DW_CFA_advance_loc2, 2};
  return {qiv::DW_CFA_advance_loc4, longest_advance_operand};
}

void emit_relaxable_advance(const expression& distance, uint32_t code_alignment) {
  frag_grow(1 + longest_advance_operand);
  frag_append_byte(qiv::DW_CFA_advance_loc4);
  frag_add_variable(frag_kind::cfa_advance, longest_advance_operand, 0, code_alignment,
                    &expr_build_symbol(distance), 0);
}

kel_signed eh_frame_estimate_size_before_relax(frag& fragment) {
  const kel_signed size = size_for(delta_of(fragment));
  fragment.offset = static_cast<kel_value>(size);
  return size;
}

kel_signed eh_frame_relax_frag(frag& fragment) {
  const kel_signed old_size = as_signed(fragment.offset);
  return eh_frame_estimate_size_before_relax(fragment) - old_size;
}

void eh_frame_convert_frag(frag& fragment) {
  const kel_value delta = delta_of(fragment);

  // A distance that cannot be resolved has been reported, and then only the size matters.
  kel_check(size_for(delta) == as_signed(fragment.offset) || kel_error_count() != 0);
  const advance_form form = shortest_advance(delta);
  fragment.literal()[fragment.fixed_size - 1] = form.opcode;
  util::store_little_endian(fragment.variable_part(), form.operand_size, delta);

  fragment.fixed_size += fragment.offset;
  fragment.subtype = 0;
  frag_close_as_fill(fragment);
}

}  // namespace kel
