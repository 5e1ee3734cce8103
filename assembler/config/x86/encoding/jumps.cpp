/*
 * Writes direct branches, near and far, from the matched instruction in insn. Prefixes come first,
 * then the opcode, then the target. Where the field size is settled here, the bytes go to the
 * section at once. A relaxable jump gets only its prefixes and one opcode byte, while its target
 * and starting state go into a jump frag that is sized later.
 */
#include "assembler/config/x86/encoding/jumps.h"

#include "assembler/config/x86/branches/branch_frags.h"
#include "assembler/config/x86/encoding/instruction_bytes.h"
#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/matching/value_sizes.h"
#include "assembler/config/x86/relocations.h"
#include "assembler/symbols/symbol_table.h"

namespace kel::x86 {
namespace {

constexpr uint8_t selector_size = 2;

// Moves those of the prefixes to the output that the branch can have, in the order given.
void put_prefixes(InstructionBytes& out, std::initializer_list<prefix_slot> slots) {
  if (insn.prefix_count == 0) return;
  unsigned written = 0;
  for (const prefix_slot slot : slots) {
    const uint8_t byte = insn.prefix_bytes[slot];
    const bool is_hint = byte == prefix::cs || byte == prefix::ds;
    if (byte == 0 || (slot == segment_slot && !is_hint)) continue;
    out.put(byte);
    ++written;
  }
  // A prefix whose slot is not listed, or a segment prefix that is no branch hint, leaves the
  // count short. The branch is still assembled without it.
  if (written != insn.prefix_count) kel_warn("skipping prefixes on `%s'", insn.tmpl.name());
}

// Whether an operand-size prefix changes the size of the branch's displacement.
bool flip_code16(bool code16) {
  const operand_bits other_size = code16 ? op::disp32 | op::disp32s : op::disp16;
  // REX.W overrides the operand-size prefix, so with it the prefix changes nothing.
  return !has_rex_w() && insn.tmpl.operand_types[0].has(other_size);
}

bool has_16bit_displacement() {
  // In 16-bit code without the prefix this is true != false, so 16 bits. If the prefix flips the
  // size it is true != true, so 32 bits.
  return in_16bit_code() != (insn.has_prefix(data_slot) && flip_code16(in_16bit_code()));
}

// Even the distance to a constant address is known only to the linker.
expression& branch_target() {
  expression& value = insn.expr(0);
  if (value.op == expr_op::constant) value = symbol_expression(absolute_symbol, value.add_number);
  return value;
}

uint32_t initial_relax_state() {
  relax_kind kind = relax_kind::jump;
  if (insn.tmpl.base_opcode != opcode::jmp_short) {
    // The near form of a conditional jump came with the i386, so older processors need another way
    // to reach far targets.
    kind = cpu_has(cpu_feature::i386) ? relax_kind::conditional_jump
                                      : relax_kind::conditional_jump_8086;
  }
  const bool is_long = insn.disp_pref == displacement_preference::bits32;
  return relax_state(kind,
                     (is_long ? relax_long : 0) | (has_16bit_displacement() ? relax_code16 : 0));
}

void put_far_field(InstructionBytes& out, unsigned n, uint8_t size) {
  expression& value = insn.expr(n);
  if (value.op == expr_op::constant) {
    out.put_number(value.add_number, size);
    return;
  }
  out.put_field({.value = &value,
                 .code = reloc_for_size(size, false, field_sign::is_unsigned, insn.op_relocs[n]),
                 .size = size});
}

}  // namespace

void output_relaxable_jump(InstructionBytes& out) {
  if (current_section == absolute_section) {
    kel_error("relaxable branches not supported in absolute section");
    return;
  }
  expression& value = branch_target();
  if (value.op != expr_op::symbol) value = symbol_expression(expr_build_symbol(value));

  put_prefixes(out, {data_slot, segment_slot, repeat_slot, rex_slot});
  out.put_opcode(insn.tmpl.base_opcode, 1);
  out.note_jump({.state = initial_relax_state(),
                 .target = value.add_symbol,
                 .offset = value.add_number,
                 .code = insn.op_relocs[0]});
  output_known_jump(out.bytes(), *out.jump());
}

void output_known_jump(util::Bytes bytes, const relaxable_jump& jump) {
  // Room for the fixed bytes and the longest tail is reserved in one step, so that both stay in
  // the same frag.
  frag_grow(bytes.size() + max_jump_tail);
  append_code(bytes);
  add_jump_frag(jump.state, jump.target, jump.offset, jump.code);
}

void output_jump(InstructionBytes& out) {
  uint8_t size = 1;
  if (insn.tmpl.opcode_modifier.jump == jump_kind::byte) {
    // Branches such as loop and jecxz pick their count register by address size, so here that
    // prefix is kept and a data-size prefix is not.
    put_prefixes(out, {address_slot, segment_slot, repeat_slot, rex_slot});
  } else {
    put_prefixes(out, {data_slot, repeat_slot, rex_slot});
    size = has_16bit_displacement() ? 2 : 4;
  }
  out.put_opcode(insn.tmpl.base_opcode, insn.tmpl.opcode_length);

  // A wider displacement may wrap around the segment.
  out.put_field({.value = &branch_target(),
                 .code = reloc_for_size(size, true, field_sign::is_signed, insn.op_relocs[0]),
                 .size = size,
                 .pc_relative = true,
                 .is_signed = size == 1});
  out.append_to_section();
}

void output_interseg_jump(InstructionBytes& out) {
  put_prefixes(out, {data_slot});
  out.put_opcode(insn.tmpl.base_opcode, 1);

  const uint8_t size = has_16bit_operands() ? 2 : 4;
  const expression& offset = insn.expr(1);
  if (size == 2 && offset.op == expr_op::constant && !fits_in_word(offset.add_number)) {
    kel_error("16-bit jump out of range");
    // Zeros fill the offset and the selector, four bytes here, so the instruction keeps its length
    // after the error.
    out.put_number(0, size + selector_size);
  } else {
    // In memory the offset precedes the selector, the reverse of the operand order.
    put_far_field(out, 1, size);
    put_far_field(out, 0, selector_size);
  }
  out.append_to_section();
}

}  // namespace kel::x86
