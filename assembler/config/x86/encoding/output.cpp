#include "assembler/config/x86/encoding/output.h"

#include "assembler/config/x86/encoding/alignment_places.h"
#include "assembler/config/x86/encoding/fields.h"
#include "assembler/config/x86/encoding/instruction_bytes.h"
#include "assembler/config/x86/encoding/jumps.h"
#include "assembler/config/x86/instruction.h"
#include "assembler/debug/dwarf_lines.h"

namespace kel::x86 {
namespace {

constexpr uint8_t lock_add_zero_to_stack[] = {0xf0, 0x83, 0x04, 0x24, 0x00};

bool is_fence() {
  const uint32_t code = insn.tmpl.base_opcode;
  return code == opcode::lfence || code == opcode::mfence || code == opcode::sfence;
}

bool add_mandatory_prefix() {
  switch (insn.tmpl.opcode_modifier.opcode_prefix) {
    case opcode_prefix_kind::prefix_66: return add_prefix(prefix::data_size).has_value();
    case opcode_prefix_kind::prefix_f2: return add_prefix(prefix::repne).has_value();
    case opcode_prefix_kind::prefix_f3:
      // The PadLock instructions are commonly written with theirs, as "rep".
      return (insn.prefix_bytes[repeat_slot] == prefix::rep &&
              insn.tmpl.cpu_flags.has(cpu_feature::padlock)) ||
             add_prefix(prefix::rep).has_value();
    default: return true;
  }
}

void put_prefixes(InstructionBytes& out) {
  if (insn.prefix_count != 0) {
    for (const uint8_t byte : insn.prefix_bytes) {
      if (byte != 0) out.put(byte);
    }
  }
  out.put_first(insn.vex.bytes, insn.vex.length);
}

void put_modrm(InstructionBytes& out) {
  const modrm_fields& modrm = insn.modrm;
  out.put(static_cast<uint8_t>(modrm.mod) << 6 | modrm.reg << 3 | modrm.rm);
  if (modrm.rm == rm_sib_follows && modrm.mod != modrm_mode::registers && !has_16bit_addresses()) {
    out.put(insn.sib.scale << 6 | insn.sib.index << 3 | insn.sib.base);
  }
}

// An instruction that is dropped leaves `out` empty.
void encode(InstructionBytes& out) {
  const insn_template& tmpl = insn.tmpl;
  if (options.fence_as_lock_add && is_fence()) {
    if (check_stack_is_addressable()) out.put(lock_add_zero_to_stack);
    return;
  }
  if (options.omit_lock_prefix) {
    if (tmpl.opcode_modifier.is_prefix && tmpl.base_opcode == prefix::lock) return;
    if (!insn.lock_extends_register) remove_prefix(lock_slot);
  }
  if (tmpl.opcode_length == 0) {
    kel_error("pseudo prefix without instruction");
    return;
  }
  if (!add_mandatory_prefix()) return;

  put_prefixes(out);
  out.put_opcode(tmpl.base_opcode, tmpl.opcode_length);
  if (tmpl.opcode_modifier.modrm) put_modrm(out);
  if (insn.disp_operand_count != 0) output_disp(out);
  if (insn.imm_operand_count != 0) output_imm(out);
}

void output_ordinary(InstructionBytes& out) {
  encode(out);
  out.append_to_section();
  if (out.size() > max_instruction_length && current_section != absolute_section) {
    kel_warn("instruction length of %u bytes exceeds the limit of 15", out.size());
  }
}

}  // namespace

bool check_stack_is_addressable() {
  if (in_16bit_code()) kel_error("16-bit addressing unavailable for `%s'", insn.tmpl.name());
  return !in_16bit_code();
}

void output_known_bytes(util::Bytes bytes) {
  dwarf2_emit_insn_line(0);
  append_code(bytes);
}

void output_insn(InstructionBytes& out) {
  // Now, because a jump closes its frag.
  dwarf2_emit_insn_line(0);

  const alignment_place made = aligns_branches() ? add_alignment_place() : alignment_place{};
  switch (insn.tmpl.opcode_modifier.jump) {
    case jump_kind::none:
    case jump_kind::absolute: output_ordinary(out); break;
    case jump_kind::relaxable: output_relaxable_jump(out); break;
    case jump_kind::dword:
    case jump_kind::byte: output_jump(out); break;
    case jump_kind::far: output_interseg_jump(out); break;
  }
  if (made.place != nullptr) end_alignment_place(made, out.size());
}

}  // namespace kel::x86
