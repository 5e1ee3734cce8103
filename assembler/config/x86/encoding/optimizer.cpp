// Each rule says whether it applied, and the first that does is the only one.

#include "assembler/config/x86/encoding/optimizer.h"

#include <algorithm>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/matching/value_sizes.h"

namespace kel::x86 {
namespace {

// Vector opcodes, with their mandatory prefixes.
constexpr uint32_t vmovdqa = 0x666f;
constexpr uint32_t vmovdqu = 0xf36f;
constexpr uint32_t vmovdqu8 = 0xf26f;
constexpr uint32_t vpand = 0x66db;
constexpr uint32_t vpandn = 0x66df;
constexpr uint32_t vpor = 0x66eb;
constexpr uint32_t vpxor = 0x66ef;

// What gives zero for two equal sources: vandnp*, vxorp*, vpandn, vpxor, vpsub*, kandn* and kxor*.
constexpr uint32_t zeroing_opcodes[] = {0x55,   0x6655, 0x57,   0x6657, vpandn, vpxor, 0x66f8,
                                        0x66f9, 0x66fa, 0x66fb, 0x42,   0x6642, 0x47,  0x6647};

constexpr unsigned legacy_byte_registers = 4;  // al, cl, dl and bl

opcode_modifier& modifier() { return insn.tmpl.opcode_modifier; }

// Without the second argument, a template that has an extension opcode does not match.
bool is_opcode(uint32_t code, uint16_t extension = no_extension) {
  return insn.tmpl.base_opcode == code && insn.tmpl.extension_opcode == extension;
}

bool is_test_of_immediate() {
  return is_opcode(opcode::test_accumulator) || is_opcode(opcode::unary_group, 0);
}

// Whether the operands are a constant of at most `limit` and a register.
bool has_constant_up_to(kel_value limit) {
  return insn.imm_operand_count == 1 && insn.reg_operand_count == 1 &&
         insn.expr(0).op == expr_op::constant && insn.expr(0).add_number <= limit;
}

bool has_equal_registers() {
  return insn.reg_operand_count >= 2 && insn.op_values[0].reg == insn.op_values[1].reg;
}

// With a constant up to 127 the result has bit 7 and all higher bits clear, whatever the operand
// size, so the flags come out the same. With 128 the byte form could set the sign flag where the
// wide form does not.
bool test_low_byte() {
  if (!options.optimize_for_size || !is_test_of_immediate() || !has_constant_up_to(INT8_MAX) ||
      insn.op_types[1].has(op::byte)) {
    return false;
  }
  const unsigned number = register_number(insn.reg(1));
  const bool needs_rex = number >= legacy_byte_registers;
  // Outside 64-bit code esp, ebp, esi and edi have no low byte register. The instruction stays as
  // it is but counts as handled.
  if (needs_rex && !in_64bit_code()) return true;
  const reg_entry& low_byte = register_table[(needs_rex ? axl_row : al_row) + number];
  insn.op_values[1].reg = &low_byte;
  insn.op_types[1] = insn.op_types[1].without(op::element_sizes) | op::byte;
  insn.suffix = size_suffix::none;
  return true;
}

// Switches to the form with the register in the opcode and four bytes of immediate. Moving 1 to
// rax then takes five bytes, b8 01 00 00 00, in place of the seven of the sign-extended form.
void move_32_bits() {
  insn.op_types[0] = op::imm32;
  insn.tmpl.operand_types[0] = op::imm32;
  insn.op_types[1] = insn.op_types[1].without(op::qword) | op::dword;
  insn.tmpl.operand_types[1] = {reg_class::general, reg_instance::none, op::dword};
  insn.tmpl.base_opcode = opcode::mov_immediate_to_register;
  insn.tmpl.extension_opcode = no_extension;
  modifier().width = false;
  // process_operands looks at this first, and would otherwise build a ModRM byte.
  modifier().modrm = false;
  insn.suffix = size_suffix::none;
}

// Writing the low half of a register clears the high half.
bool drop_rex_w() {
  using namespace opcode;
  const operand_type destination = insn.op_types[insn.last_operand()];
  if (!in_64bit_code() || !destination.is(reg_class::general) || !destination.has(op::qword)) {
    return false;
  }
  const bool is_move = is_opcode(mov_immediate_to_register) || is_opcode(mov_immediate, 0);
  const bool masks = is_test_of_immediate() || is_opcode(alu(alu_and) | alu_accumulator_form) ||
                     is_opcode(alu_immediate, alu_and) || is_opcode(alu_short_immediate, alu_and);
  const bool clears = (is_opcode(alu(alu_xor)) || is_opcode(alu(alu_sub))) &&
                      (insn.operand_count == 1 || has_equal_registers());
  // A constant up to INT32_MAX has bit 31 clear, so the result of a mask has a zero upper half and
  // a clear sign in both sizes. A register xored with or subtracted from itself is zero anyway.
  if (!clears && !((is_move || masks) && has_constant_up_to(INT32_MAX))) return false;
  modifier().no_rex64 = true;
  if (is_move) move_32_bits();
  return true;
}

// "and" or "or" of a register with itself only sets the flags.
bool test_instead_of_logic() {
  using namespace opcode;
  const uint32_t code = insn.tmpl.base_opcode;
  const uint32_t operation = code & ~(direction_bit | width_bit);
  if (options.optimize_level < 2 || options.optimize_for_size || !has_equal_registers() ||
      (operation != alu(alu_and) && operation != alu(alu_or)) ||
      (in_64bit_code() && insn.op_types[1].has(op::dword))) {
    return false;
  }
  // Only the width bit is carried over, as the direction means nothing for equal registers: 0x09
  // and 0x0b both become 0x85.
  insn.tmpl.base_opcode = test | (code & width_bit);
  return true;
}

// Besides the length, this resets what only EVEX can express: masking, broadcast and the scaled
// byte displacement.
void change_evex_to_vex(vex_kind length) {
  opcode_modifier& changed = modifier();
  changed.vex = length;
  changed.vex_w = vex_w_kind::w0;
  changed.evex = evex_kind::none;
  changed.masking = masking_kind::none;
  changed.broadcast = broadcast_kind::none;
  changed.disp8_shift = 0;
}

// EVEX lengths below 512 bits need AVX512VL. Either the target has it, or the matched template
// requires it, or a ymm operand was accepted where the template also takes zmm.
bool has_short_evex_form() {
  return target.isa_flags.has(cpu_feature::avx512vl) ||
         insn.tmpl.cpu_flags.has(cpu_feature::avx512vl) ||
         (insn.tmpl.operand_types[2].has(op::zmmword) && insn.op_types[2].has(op::ymmword));
}

bool is_zeroing_idiom() {
  const uint32_t* const end = std::end(zeroing_opcodes);
  // An xmm destination is already at the shortest length, so there is nothing to gain.
  if (insn.reg_operand_count != 3 || !has_equal_registers() || insn.op_types[2].has(op::xmmword) ||
      insn.tmpl.extension_opcode != no_extension ||
      std::find(zeroing_opcodes, end, insn.tmpl.base_opcode) == end) {
    return false;
  }
  return insn.tmpl.is_vex() ||
         (!insn.rounding_op && (!insn.mask_op || insn.mask_op->zeroing) &&
          (insn.vec_pref != vector_preference::evex || has_short_evex_form()));
}

// The shortest form clears the rest of the register too.
bool shorten_zeroing() {
  if (!is_zeroing_idiom()) return false;
  if (insn.tmpl.is_evex() && insn.vec_pref == vector_preference::evex) {
    // EVEX was asked for, so it stays, and only the vector length shrinks, from level 2 on.
    if (options.optimize_level >= 2) modifier().evex = evex_kind::evex128;
    return true;
  }
  if (insn.op_types[0].is(reg_class::mask)) {
    // Removes the mandatory prefix, so 0x6647 becomes 0x47. With W 0 this is the word form, which
    // clears the whole mask register.
    insn.tmpl.base_opcode &= UINT8_MAX;
    modifier().vex_w = vex_w_kind::w0;
    return true;
  }
  if (insn.tmpl.is_evex()) change_evex_to_vex(vex_kind::vex128);
  modifier().vex = vex_kind::vex128;
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    insn.op_types[n] = insn.op_types[n].without(op::vector_sizes) | op::xmmword;
  }
  return true;
}

// Whether EVEX and VEX agree on the size of the displacement.
bool displacement_suits_vex() {
  if (insn.disp_operand_count == 0) return true;
  const expression& value = insn.expr(insn.memory_operand());
  // EVEX scales its byte displacement. With a shift of 5, 0x200 is stored as 16 and fits a byte,
  // but VEX would need four bytes, so the instruction stays EVEX. 0x20 fits both.
  return value.op != expr_op::constant ||
         fits_in_disp8(value.add_number, insn.disp8_shift) == fits_in_signed_byte(value.add_number);
}

// Without a mask, the size of the elements means nothing to a move or to bitwise logic.
bool use_vex() {
  uint32_t& code = insn.tmpl.base_opcode;
  // Clearing the direction bit lets one comparison cover loads and stores: 0x667f becomes 0x666f.
  const uint32_t load = code & ~opcode::simd_integer_direction_bit;
  const bool is_move = load == vmovdqa || load == vmovdqu || load == vmovdqu8;
  const bool is_logic = code == vpand || code == vpandn || code == vpor || code == vpxor;
  const operand_bits lengths = insn.op_types[0].bits() | insn.op_types[1].bits();
  if (!insn.tmpl.is_evex() || !(is_move || is_logic) || lengths.has(op::zmmword) ||
      insn.vec_pref == vector_preference::evex || insn.mask_op || insn.broadcast_op ||
      insn.tmpl.extension_opcode != no_extension || !displacement_suits_vex()) {
    return false;
  }
  // VEX has no byte-element move, so the prefix changes from f2 to f3. The xor keeps the
  // direction, and 0xf27f becomes 0xf37f.
  if (load == vmovdqu8) code ^= vmovdqu8 ^ vmovdqu;
  change_evex_to_vex(lengths.has(op::ymmword) ? vex_kind::vex256 : vex_kind::vex128);
  modifier().static_rounding = insn.reg_operand_count == 3 && code != vpandn;
  // VEX displacements are not scaled. With the old shift of 5, 0x20 would be stored as 1.
  insn.disp8_shift = 0;
  return true;
}

}  // namespace

void shorten_encoding() {
  if (insn.tmpl.is_legacy()) {
    if (!test_low_byte() && !drop_rex_w()) test_instead_of_logic();
  } else if (!shorten_zeroing()) {
    use_vex();
  }
}

}  // namespace kel::x86
