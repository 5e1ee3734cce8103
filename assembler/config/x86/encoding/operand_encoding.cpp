// First the operand list is made to match the encoding: what is written but implied goes, and what
// is encoded twice is doubled.

#include "assembler/config/x86/encoding/operand_encoding.h"

#include <algorithm>

#include "assembler/config/x86/encoding/modrm.h"
#include "assembler/config/x86/instruction.h"

namespace kel::x86 {
namespace {

constexpr operand_type xmm_register{reg_class::simd, reg_instance::none, op::xmmword};
constexpr unsigned register_group_size = 4;
constexpr uint8_t first_high_byte_register = 4;  // ah

const opcode_modifier& modifier() { return insn.tmpl.opcode_modifier; }

// The template's operand type moves along with the rest, because the ModRM code consults it to see
// which operand may be memory.
void copy_operand(unsigned to, unsigned from) {
  insn.op_types[to] = insn.op_types[from];
  insn.op_values[to] = insn.op_values[from];
  insn.op_flags[to] = insn.op_flags[from];
  insn.op_relocs[to] = insn.op_relocs[from];
  insn.tmpl.operand_types[to] = insn.tmpl.operand_types[from];
}

void duplicate_destination() {
  // The number is taken before the list grows: with two operands the destination is 1, and its
  // copy becomes operand 2.
  const unsigned destination = insn.last_operand();
  copy_operand(insn.open_operand({}), destination);
  ++insn.reg_operand_count;
}

// Drops a register operand that the opcode implies. The copying runs upwards, so each operand is
// read before it is overwritten.
void remove_first_operand() {
  for (unsigned n = 1; n < insn.operand_count; ++n) copy_operand(n - 1, n);
  --insn.operand_count;
  --insn.reg_operand_count;
}

// The instance becomes none because build_modrm_byte passes over registers with a fixed instance.
// As an accumulator, xmm0 would get no place in the encoding.
void make_first_operand_xmm0() {
  insn.op_types[0] = xmm_register;
  insn.tmpl.operand_types[0] = xmm_register;
  insn.op_values[0] = {.reg = &register_table[xmm0_row]};
  insn.op_flags[0] = {};
}

void insert_xmm0() {
  // Runs downwards from the new slot, so that nothing is overwritten before it is copied: 1 goes
  // to 2, then 0 to 1.
  for (unsigned n = insn.open_operand({}); n > 0; --n) copy_operand(n, n - 1);
  make_first_operand_xmm0();
  ++insn.reg_operand_count;
}

bool starts_with_implied_xmm0() {
  const operand_type first = insn.tmpl.operand_types[0];
  return first.has(op::xmmword) && first.is(reg_instance::accumulator);
}

// The VEX twin of an SSE instruction names the destination a second time, as a source.
void widen_to_vex_operands() {
  // A REX prefix cannot stand before VEX. The bits of a written one are kept in insn.rex, for VEX
  // to carry, and the prefix itself goes.
  insn.rex |= insn.prefix_bytes[rex_slot] & rex_bits;
  remove_prefix(rex_slot);
  insn.rex_pref = false;

  const bool has_three_sources = modifier().vex_sources == vex_sources_kind::three;
  if (!starts_with_implied_xmm0()) {
    if (modifier().implicit_xmm0) insert_xmm0();
  } else if (has_three_sources) {
    // Here xmm0 is a real source. Once the destination is doubled, the list is xmm0, source,
    // destination, destination. Position 2 goes to VEX.vvvv and, with VEX.W 0, xmm0 goes to the
    // immediate byte.
    make_first_operand_xmm0();
  } else {
    remove_first_operand();
  }
  if (modifier().vex_vvvv != vvvv_kind::none) duplicate_destination();
}

// Only warns. For register 6 the remainder is 2, so the group named is 4 to 7, and the first three
// letters of the name are reused for both ends.
void check_register_group() {
  const reg_entry& reg = insn.reg(1);
  const unsigned number = register_number(reg);
  if (number % register_group_size == 0) return;
  const unsigned first = number - number % register_group_size;
  const std::string_view mark = target.register_prefix;
  kel_warn(
      "source register `%s%s' implicitly denotes `%s%.3s%u' to `%s%.3s%u' source group in `%s'",
      mark, reg.name(), mark, reg.name(), first, mark, reg.name(), first + register_group_size - 1,
      insn.tmpl.name());
}

// The last byte of the opcode stands where an immediate would.
void process_immext() {
  kel_check(insn.imm_operand_count < max_immediates && insn.operand_count < max_operands);
  insn.take_immediate(insn.open_operand(op::imm8)) =
      constant_expression(insn.tmpl.extension_opcode);
  // Left in place, it would also be written to ModRM.reg when a single operand is open.
  insn.tmpl.extension_opcode = no_extension;
}

void complete_operand_list() {
  if (modifier().sse2avx) {
    widen_to_vex_operands();
  } else if (starts_with_implied_xmm0()) {
    remove_first_operand();
  } else if (modifier().implicit_quad_group) {
    check_register_group();
  } else if (modifier().reg_kludge) {
    duplicate_destination();
  }
  // Comes last because the immediate is added at the end of the list, where duplicate_destination
  // would take it for the destination.
  if (modifier().imm_ext) process_immext();
}

// A push or a pop. Those of fs and gs came later, and have opcodes of two bytes.
bool encode_segment_register() {
  const reg_entry& reg = insn.reg(0);
  insn_template& tmpl = insn.tmpl;
  // 64-bit code has only the fs and gs forms. Elsewhere everything exists but a pop of cs.
  const bool exists = in_64bit_code()
                          ? reg.number >= fs_number
                          : tmpl.base_opcode != opcode::pop_segment || reg.number != cs_number;
  if (!exists) {
    kel_error("you can't `%s %s%s'", tmpl.name(), target.register_prefix, reg.name());
    return false;
  }
  if (reg.number >= fs_number && tmpl.opcode_length == 1) {
    // The xor replaces the push opcode and keeps the bit that tells a pop from a push, so 0x07
    // becomes 0x0fa1.
    tmpl.base_opcode ^= opcode::push_segment ^ opcode::push_fs;
    tmpl.opcode_length = 2;
  }
  // The register number sits in bits 3 to 5: ds, number 3, turns 0x06 into 0x1e.
  tmpl.base_opcode |= reg.number << 3U;
  return true;
}

void warn_of_translation() {
  const std::string_view mark = target.register_prefix;
  if (insn.operand_count == 1) {
    kel_warn("translating to `%s %s%s'", insn.tmpl.name(), mark, insn.reg(0).name());
    return;
  }
  const unsigned first = target.intel_syntax ? 0 : 1;
  kel_warn("translating to `%s %s%s,%s%s'", insn.tmpl.name(), mark, insn.reg(first).name(), mark,
           insn.reg(1 - first).name());
}

// The low three bits of the register number go into the opcode and the fourth into REX.B. For r10
// the number is 2, so 0xb8 becomes 0xba. Operand 1 is taken when the template's first operand is
// no general register, such as an immediate.
void encode_register_in_opcode() {
  const reg_entry& reg = insn.reg(insn.tmpl.operand_types[0].is(reg_class::general) ? 0 : 1);
  insn.tmpl.base_opcode |= reg.number;
  if (reg.flags.has(reg_rex)) insn.rex |= rex_b;
  if (modifier().deprecated_form && !options.quiet_warnings) warn_of_translation();
}

bool encode_segment_override(const seg_entry* default_segment) {
  if (insn.tmpl.base_opcode == opcode::lea && insn.tmpl.is_legacy()) {
    if (!options.quiet_warnings) {
      kel_warn("segment override on `%s' is ineffectual", insn.tmpl.name());
    }
    if (options.optimize_level != 0) {
      remove_prefix(segment_slot);
      return true;
    }
  }
  // No byte is spent on an override that names the default segment or repeats a prefix already
  // present. The result is false only if add_prefix refuses.
  const seg_entry* const segment = insn.seg_override[0];
  return segment == nullptr || segment == default_segment ||
         segment->prefix == insn.prefix_bytes[segment_slot] ||
         add_prefix(segment->prefix).has_value();
}

bool is_byte_register(unsigned n) {
  return insn.op_values[n].reg != nullptr && insn.reg(n).type.has(op::byte);
}

// Under a REX prefix its number means spl, bpl, sil or dil.
bool is_high_byte_register(unsigned n) {
  return is_byte_register(n) && !insn.reg(n).flags.has(reg_rex64) &&
         insn.reg(n).number >= first_high_byte_register;
}

}  // namespace

bool process_operands() {
  complete_operand_list();
  const seg_entry* default_segment = nullptr;
  if (modifier().modrm) {
    default_segment = build_modrm_byte();
  } else if (insn.short_form) {
    encode_register_in_opcode();
  } else if (insn.op_types[0].is(reg_class::segment)) {
    if (!encode_segment_register()) return false;
  } else if (modifier().jump == jump_kind::none) {
    default_segment = &ds_segment;  // of a string instruction, or of a plain offset
  }
  // A segment prefix written by itself also leads to the check, so that lea can warn of it or drop
  // it.
  return (insn.seg_override[0] == nullptr && !insn.has_prefix(segment_slot)) ||
         encode_segment_override(default_segment);
}

void add_rex_prefix() {
  const reg_entry* high_byte = nullptr;
  for (unsigned n = 0; n < std::min<unsigned>(insn.operand_count, 2); ++n) {
    if (is_high_byte_register(n)) high_byte = &insn.reg(n);
    // Sets the fixed bits of the prefix, so that insn.rex is not zero even if no W, R, X or B bit
    // is needed. Without a REX prefix, sil would be encoded as dh.
    if (is_byte_register(n) && insn.reg(n).flags.has(reg_rex64)) insn.rex |= prefix::rex;
  }
  if (insn.rex != 0 && high_byte != nullptr) {
    kel_error("can't encode register '%s%s' in an instruction requiring REX prefix.",
              target.register_prefix, high_byte->name());
  }
  // A REX prefix that is merely preferred gives way to a high byte register, which could not be
  // encoded with it.
  if (insn.rex != 0 || (insn.rex_pref && high_byte == nullptr)) add_prefix(prefix::rex | insn.rex);
}

}  // namespace kel::x86
