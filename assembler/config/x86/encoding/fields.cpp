#include "assembler/config/x86/encoding/fields.h"

#include <algorithm>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/relocations.h"
#include "assembler/messages/value_range.h"
#include "assembler/symbols/symbol.h"

namespace kel::x86 {
namespace {

// The linker rewrites the code around these, and would not know it with padding prefixes.
constexpr qiv::qiv_reloc_code thread_local_codes[] = {
    qiv::QIV_RELOC_386_TLS_GD,
    qiv::QIV_RELOC_386_TLS_LDM,
    qiv::QIV_RELOC_386_TLS_IE,
    qiv::QIV_RELOC_386_TLS_IE_32,
    qiv::QIV_RELOC_386_TLS_GOTIE,
    qiv::QIV_RELOC_386_TLS_GOTDESC,
    qiv::QIV_RELOC_386_TLS_DESC_CALL,
    qiv::QIV_RELOC_X86_64_TLSGD,
    qiv::QIV_RELOC_X86_64_TLSLD,
    qiv::QIV_RELOC_X86_64_GOTTPOFF,
    qiv::QIV_RELOC_X86_64_GOTPC32_TLSDESC,
    qiv::QIV_RELOC_X86_64_TLSDESC_CALL,
};

uint8_t displacement_size(operand_type type) {
  if (type.has(op::disp8)) return 1;
  if (type.has(op::disp16)) return 2;
  return type.has(op::disp64) ? 8 : 4;
}

uint8_t immediate_size(operand_type type) {
  if (type.has(op::imm8 | op::imm8s)) return 1;
  if (type.has(op::imm16)) return 2;
  return type.has(op::imm64) ? 8 : 4;
}

bool is_written_immediate(unsigned n) {
  return insn.op_types[n].has(op::any_imm) && !(insn.rounding_op && insn.rounding_op->operand == n);
}

field_sign sign_if(bool is_signed) {
  return is_signed ? field_sign::is_signed : field_sign::is_unsigned;
}

// "_GLOBAL_OFFSET_TABLE_", or that plus a difference of labels.
bool is_got_address(const open_field& field) {
  const expression& value = *field.value;
  if (target.got_symbol == nullptr || value.add_symbol != target.got_symbol) return false;
  if (field.code == qiv::QIV_RELOC_32_PCREL) return true;
  const bool is_full_address = field.code == qiv::QIV_RELOC_32 || field.code == qiv::QIV_RELOC_64 ||
                               field.code == qiv::QIV_RELOC_X86_64_32S;
  const bool adds_difference = value.op == expr_op::add && !symbol_is_mini(*value.op_symbol) &&
                               symbol_value_expression(*value.op_symbol).op == expr_op::subtract;
  return is_full_address && (value.op == expr_op::symbol || adds_difference);
}

// The table's address is meant as its distance from the start of the instruction.
void put_relocated(InstructionBytes& out, open_field field) {
  if (is_got_address(field)) {
    field.code = qiv::QIV_RELOC_386_GOTPC;
    field.value->add_number += out.size();
    insn.got_tls_reloc = true;
  } else if (options.align_branch_power != 0) {
    insn.got_tls_reloc |=
        std::count(std::begin(thread_local_codes), std::end(thread_local_codes), field.code) != 0;
  }
  out.put_field(field);
}

bool is_relaxable_load() {
  using namespace opcode;
  const bool has_full_address =
      (insn.modrm.mod == modrm_mode::full_displacement && options.relax_relocations) ||
      (insn.modrm.mod == modrm_mode::no_displacement && insn.modrm.rm == no_base);
  if (!has_full_address || insn.has_prefix(data_slot) || !insn.tmpl.is_legacy()) return false;
  const uint32_t code = insn.tmpl.base_opcode;
  return is_near_indirect_branch(insn.tmpl) || code == (mov_load | width_bit) ||
         code == (test | width_bit) || (code & ~alu_operation_bits) == (direction_bit | width_bit);
}

void put_symbolic_displacement(InstructionBytes& out, unsigned n, uint8_t size) {
  expression& value = insn.expr(n);
  const bool pc_relative = insn.op_flags[n].has(operand_pc_relative);

  // The processor counts from the end of the instruction, and a fixup from the end of its field.
  for (unsigned other = 0; pc_relative && other < insn.operand_count; ++other) {
    if (is_written_immediate(other)) value.add_number -= immediate_size(insn.op_types[other]);
  }
  const field_sign sign = sign_if(insn.op_types[n].has(op::disp32s));
  put_relocated(out, {.value = &value,
                      .code = reloc_for_size(size, pc_relative, sign, insn.op_relocs[n]),
                      .size = size,
                      .pc_relative = pc_relative,
                      .is_relaxable_load = is_relaxable_load()});
}

void put_symbolic_immediate(InstructionBytes& out, unsigned n, uint8_t size) {
  const bool is_extended =
      insn.suffix == size_suffix::q ||
      (insn.suffix == size_suffix::none && insn.tmpl.opcode_modifier.refuses(no_l_suffix));
  const field_sign sign = sign_if(is_extended && insn.op_types[n].has(op::imm32s));
  put_relocated(out, {.value = &insn.expr(n),
                      .code = reloc_for_size(size, false, sign, insn.op_relocs[n]),
                      .size = size});
}

}  // namespace

kel_value offset_in_range(kel_value value, unsigned size) {
  if (size >= sizeof value) return value;
  const kel_value kept = (1U << 8 * size) - 1;
  if ((value & ~kept) != 0 && (value & ~kept) != ~kept) [[unlikely]] {
    kel_warn("%s shortened to %s", format_decimal_value(value), format_decimal_value(value & kept));
  }
  return value & kept;
}

void output_disp(InstructionBytes& out) {
  const unsigned n = insn.memory_operand();
  if (!insn.op_types[n].has(op::any_disp)) return;
  const uint8_t size = displacement_size(insn.op_types[n]);
  const expression& value = insn.expr(n);
  if (value.op != expr_op::constant) {
    put_symbolic_displacement(out, n, size);
  } else if (size == 1) {
    out.note_number(size);
    out.put(static_cast<uint8_t>(as_signed(value.add_number) >> insn.disp8_shift));
  } else {
    out.note_number(size);
    out.put_number(offset_in_range(value.add_number, size), size);
  }
}

void output_imm(InstructionBytes& out) {
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    if (!is_written_immediate(n)) continue;
    const uint8_t size = immediate_size(insn.op_types[n]);
    const expression& value = insn.expr(n);
    if (value.op == expr_op::constant) {
      out.note_number(size);
      out.put_number(offset_in_range(value.add_number, size), size);
    } else {
      put_symbolic_immediate(out, n, size);
    }
  }
}

}  // namespace kel::x86
