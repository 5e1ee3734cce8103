/*
 * Tests a template against the vector features of the shared `insn` and, once one is chosen, works
 * out the unit of its compressed displacement. `check_VecOperands` runs its checks in a fixed
 * order and returns the first error. The check of a broadcast also stores the memory size in the
 * request. `compress_displacement` belongs after the checks, on the row that passed, since it
 * takes the broadcast of that row for granted. It then corrects the disp8 bit that
 * `narrow_displacements` set without knowing the unit.
 */
#include "assembler/config/x86/matching/vector_operands.h"

#include <algorithm>

#include "assembler/config/x86/matching/value_sizes.h"

namespace kel::x86 {
namespace {

constexpr kel_value max_imm4 = 15;

constexpr match_error unless(bool holds, match_error error) {
  return holds ? match_error::none : error;
}

// Of memory with so many bytes.
operand_bits size_of_bytes(unsigned bytes) {
  switch (bytes) {
    case 1: return op::byte;
    case 2: return op::word;
    case 4: return op::dword;
    case 8: return op::qword;
    case 16: return op::xmmword;
    case 32: return op::ymmword;
    case 64: return op::zmmword;
    default: return {};
  }
}

// The kinds count up from 1 for single bytes, so a kind of 3 gives a shift of 2 and elements of 4
// bytes. A row without a broadcast has no valid shift, and callers must rule it out first.
unsigned element_shift(const insn_template& row) {
  return static_cast<unsigned>(row.opcode_modifier.broadcast) - 1;
}

operand_bits element_size(const insn_template& row) {
  return size_of_bytes(1U << element_shift(row));
}

// Without AVX512VL, a template for all three lengths has only the longest.
match_error check_length(const insn_template& row) {
  if (cpu_has(cpu_feature::avx512vl) || !row.cpu_flags.has(avx512_features) ||
      row.cpu_flags.has(cpu_feature::avx512vl)) {
    return match_error::none;
  }
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    // A ymm register thus fails on a row that lists xmm, ymm and zmm, although its type fits.
    if (row.operand_types[n].has(op::zmmword) && insn.op_types[n].has(op::xmmword | op::ymmword)) {
      return match_error::unsupported;
    }
  }
  return match_error::none;
}

bool same_register(const reg_entry& a, const reg_entry& b) {
  return register_number(a) == register_number(b);
}

bool any_two_same(const reg_entry& a, const reg_entry& b, const reg_entry& c) {
  return same_register(a, b) || same_register(a, c) || same_register(b, c);
}

// A gather faults if it writes to a register that it reads.
match_error check_gather_registers() {
  const unsigned last = insn.last_operand();
  // With memory as the last operand the instruction is a scatter, which loads no register that
  // could clash.
  if (target.operand_check == check_level::none || insn.is_memory(last)) return match_error::none;
  // Two register operands mean that the mask is an ordinary operand, the first one, and all three
  // registers must differ. Otherwise only the destination and the index are compared.
  const bool has_vector_mask = insn.reg_operand_count == 2;
  const bool clashes = has_vector_mask ? any_two_same(insn.reg(0), insn.reg(last), *insn.index_reg)
                                       : same_register(insn.reg(last), *insn.index_reg);
  if (!clashes) return match_error::none;
  if (target.operand_check == check_level::error) return match_error::vector_registers_not_distinct;
  if (has_vector_mask) {
    kel_warn("mask, index, and destination registers should be distinct");
  } else {
    kel_warn("index and destination registers should be distinct");
  }
  return match_error::none;
}

match_error check_index(const insn_template& row) {
  const vec_sib_kind kind = row.opcode_modifier.vec_sib;
  // The empty type stands for a missing index. It passes where no vector index is wanted and fails
  // where one is, so `check_gather_registers` can use `index_reg` without a test for null.
  const operand_type index = insn.index_reg != nullptr ? insn.index_reg->type : operand_type{};
  if (kind == vec_sib_kind::none || kind == vec_sib_kind::sib_memory) {
    return unless(!index.has(op::vector_sizes), match_error::vector_index_register);
  }
  if (row.opcode_modifier.no_default_mask && !insn.mask_op) return match_error::no_default_mask;
  const operand_bits wanted = kind == vec_sib_kind::xmm   ? op::xmmword
                              : kind == vec_sib_kind::ymm ? op::ymmword
                                                          : op::zmmword;
  return index.has(wanted) ? check_gather_registers() : match_error::invalid_vsib_address;
}

match_error check_tiles(const insn_template& row) {
  const bool has_three = insn.reg_operand_count == 3 && row.operand_types[0].has(op::tmmword);
  return unless(!has_three || !any_two_same(insn.reg(0), insn.reg(1), insn.reg(2)),
                match_error::tile_registers_not_distinct);
}

// The elements together must make a memory operand that the template and the other operands accept.
bool broadcast_fits(const insn_template& row, broadcast& request) {
  // The test for `none` must stay in front, because `element_size` means nothing for such a row.
  // The operand may leave its size open or name that of one element, but not that of the whole
  // vector.
  if (row.opcode_modifier.broadcast == broadcast_kind::none || !insn.is_memory(request.operand) ||
      !insn.op_types[request.operand].has(op::unspecified | element_size(row))) {
    return false;
  }
  // 16 elements with a shift of 2 make 64 bytes, which is a zmmword. The result stays in the
  // request even if the row is refused below, and the next row that gets this far overwrites it.
  request.bytes = request.elements << element_shift(row);
  const operand_bits size = size_of_bytes(request.bytes);
  const operand_pairing memory{size | op::base_index, row.operand_types[request.operand]};
  if (!memory_sizes_of(row, memory.wanted).has(size)) return false;
  if (!row.opcode_modifier.check_reg_size) return true;
  // Here the size of the whole broadcast counts, not that of one element: 16 elements of 4 bytes
  // do not go with a ymm register.
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    const operand_pairing other{insn.op_types[n], row.operand_types[n]};
    if (n != request.operand && !register_operands_size_match(other, memory)) return false;
  }
  return true;
}

match_error check_broadcast(const insn_template& row) {
  if (insn.broadcast_op) {
    return unless(broadcast_fits(row, *insn.broadcast_op), match_error::unsupported_broadcast);
  }
  // Memory given with the size of a single element cannot fill a vector, so a row that could
  // broadcast it asks for the broadcast to be written.
  const bool is_one_element = row.opcode_modifier.broadcast != broadcast_kind::none &&
                              insn.mem_operand_count != 0 &&
                              insn.op_types[insn.memory_operand()].has(element_size(row));
  return unless(!is_one_element, match_error::broadcast_needed);
}

match_error check_mask(const insn_template& row) {
  if (!insn.mask_op) return match_error::none;
  const masking_kind masking = row.opcode_modifier.masking;
  // A `dynamic` row allows zeroing only into a register; with memory as the destination it can
  // merge but not zero.
  const bool may_zero = masking == masking_kind::both ||
                        (masking == masking_kind::dynamic && !insn.is_memory(insn.last_operand()));
  if (masking == masking_kind::none || (insn.mask_op->zeroing && !may_zero)) {
    return match_error::unsupported_masking;
  }
  return unless(insn.mask_op->operand == insn.last_operand(), match_error::mask_not_on_destination);
}

match_error check_rounding(const insn_template& row) {
  const opcode_modifier& modifier = row.opcode_modifier;

  // A number must not pass for the rounding control, whose place in a template is an immediate.
  if (!insn.rounding_op) return unless(!modifier.sae, match_error::operand_type);
  // Suppressing exceptions alone needs just `sae`; a rounding direction needs `static_rounding` as
  // well.
  if (!modifier.sae ||
      (insn.rounding_op->kind != rounding_kind::sae_only && !modifier.static_rounding)) {
    return match_error::unsupported_rounding;
  }
  // The rounding control counts as an immediate itself. If there is a second one, that must be
  // operand 0 and the control operand 1.
  return unless(insn.imm_operand_count == 1 || insn.rounding_op->operand == 1,
                match_error::rounding_not_last_immediate);
}

// The other half of the byte holds a register.
match_error check_imm4(const insn_template& row) {
  if (row.operand_count != max_operands || !row.cpu_flags.has(cpu_feature::xop)) {
    return match_error::none;
  }
  const expression& value = insn.expr(0);
  // A symbol is refused because its value cannot be compared with the limit yet. A negative
  // constant is refused as well, being huge when taken as unsigned.
  return unless(value.op == expr_op::constant && value.add_number <= max_imm4,
                match_error::bad_imm4);
}

match_error check_vex_encoding_choice(const insn_template& row) {
  switch (insn.vec_pref) {
    case vector_preference::none: return match_error::none;
    case vector_preference::vex:
    case vector_preference::vex3: return unless(row.is_vex(), match_error::unsupported);
    case vector_preference::evex: return unless(row.is_evex(), match_error::unsupported);
    case vector_preference::conflicting: break;
  }
  // Conflicting requests end here whatever the row is, so no template can match them.
  return match_error::unsupported;
}

// log2 of the bytes of the longest vector size, or 0.
unsigned vector_shift(operand_type type) {
  if (type.has(op::zmmword)) return 6;
  if (type.has(op::ymmword)) return 5;
  return type.has(op::xmmword) ? 4 : 0;
}

// The length of the memory operand, or where that is not given, of the longest register.
unsigned shift_by_length(const insn_template& row, unsigned memory) {
  // The vector length plays no part in such a row, so the unit is a single element of 8 or 4
  // bytes, as the suffix says.
  if (row.opcode_modifier.evex == evex_kind::ignored) return insn.suffix == size_suffix::q ? 3 : 2;
  const operand_type wanted = row.operand_types[memory];
  const bool has_choice = count_sizes(wanted, op::vector_sizes) > 1;
  // If the row allows one vector size, that is the answer. If it allows several and the memory
  // operand names none, the registers decide: with ymm1 the loop gives 5, a unit of 32 bytes.
  unsigned shift = vector_shift(has_choice ? insn.op_types[memory] : wanted);
  if (shift != 0) return shift;
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    shift = std::max(shift, vector_shift(insn.op_types[n]));
  }
  return shift;
}

}  // namespace

// The checks are called by name, not through a list of pointers, so that they are inlined.
match_error check_VecOperands(const insn_template& row) {
  match_error error = check_length(row);
  if (error == match_error::none) error = check_index(row);
  if (error == match_error::none) error = check_tiles(row);
  if (error == match_error::none) error = check_broadcast(row);
  if (error == match_error::none) error = check_mask(row);
  if (error == match_error::none) error = check_rounding(row);
  if (error == match_error::none) error = check_imm4(row);
  if (error == match_error::none) error = check_vex_encoding_choice(row);
  return error;
}

void compress_displacement(const insn_template& row) {
  // Without a displacement there may be no expression to read below, so this test must come first.
  if (insn.disp_operand_count == 0 || insn.disp_pref == displacement_preference::bits32) return;
  const unsigned memory = insn.memory_operand();
  unsigned shift = row.opcode_modifier.disp8_shift;
  bool is_known = true;
  if (insn.broadcast_op) {
    // A broadcast reads one element, so that is the unit: with 4-byte elements a displacement of
    // 64 is stored as 16, whereas a full zmmword would store it as 1.
    shift = element_shift(row);
  } else if (shift == disp8_shift_by_length) {
    shift = shift_by_length(row, memory);
    is_known = shift != 0;
  }
  insn.disp8_shift = shift;

  const expression& value = insn.expr(memory);
  // This can take the bit away as well as add it. With a shift of 6, a displacement of 8 loses
  // disp8 because it is no multiple of 64, while 256 gains it and is stored as 4. A symbol or an
  // unknown unit loses it too.
  insn.op_types[memory].set(op::disp8, is_known && value.op == expr_op::constant &&
                                           fits_in_disp8(value.add_number, shift));
}

}  // namespace kel::x86
