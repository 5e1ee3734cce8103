// Many instructions have a short form for small registers and a signed form for offsets that run
// against the data alignment; each is written in the shortest that holds its operands.

#include "assembler/debug/call_frame_instructions.h"

#include "assembler/debug/advance_frags.h"
#include "assembler/debug/debug_data.h"
#include "assembler/directives/integer_data.h"
#include "assembler/symbols/labels.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

namespace kel {

namespace {

// Turns recorded instructions into bytes at the current output position. `output_cfi_instructions`
// walks a stretch of an FDE's list and gives each record to `output_cfi_insn`, which picks the
// encoder by kind. A running address goes along with the walk, so that each advance is measured
// from the one before. `encoding_size` and `cfi_emit_encoded` serve encoded pointers, both in
// these instructions and in the entries around them.
void emit_opcode(qiv::dwarf_call_frame_opcode opcode, uint32_t operand) {
  frag_append_byte(opcode);
  emit_uleb128(operand);
}

// The division drops a remainder, but such offsets were already reported when they were recorded.
// With an alignment of -8, -16 becomes 2 and 16 becomes -2.
kel_signed factored(kel_value offset) { return as_signed(offset) / x86_cie_data_alignment; }

void emit_advance(qiv::qiv_section* section, frag_position from, frag_position to) {
  if (const std::optional<kel_value> delta = frag_position_distance(from, to)) {
    // The two positions can turn out to be equal, and then no bytes are needed.
    if (*delta == 0) return;
    const advance_form form = shortest_advance(*delta);
    frag_append_byte(form.opcode);
    // A size of 0 means that the opcode byte holds the delta itself, as DW_CFA_advance_loc does in
    // its low six bits.
    if (form.operand_size != 0) emit_number(*delta, form.operand_size);
  } else {
    // The distance is not settled yet, so it is left as a difference of two labels whose form is
    // chosen later.
    emit_relaxable_advance(
        binary_expression(label_at(section, to), expr_op::subtract, label_at(section, from)), 1);
  }
}

// A register whose old value is at, or is, the CFA plus an offset.
void emit_saved_register(const cfi_insn& insn) {
  const bool is_value = insn.kind == cfi_kind::val_offset;
  const kel_signed offset = factored(insn.operand);
  // The sign is tested after factoring: with an alignment of -8 it is the positive offsets, above
  // the CFA, that need the signed form.
  if (offset < 0) {
    emit_opcode(is_value ? qiv::DW_CFA_val_offset_sf : qiv::DW_CFA_offset_extended_sf, insn.reg);
    return emit_sleb128(offset);
  }
  // DW_CFA_offset has room for a small register in its own byte; the value form has no such
  // variant. Register 6 at -16, with an alignment of -8, gives 0x80 + 6 = 0x86 and then 2.
  if (!is_value && insn.reg < qiv::dwarf_cfa_operand_limit) {
    emit_number(qiv::DW_CFA_offset + insn.reg, 1);
  } else {
    emit_opcode(is_value ? qiv::DW_CFA_val_offset : qiv::DW_CFA_offset_extended, insn.reg);
  }
  emit_uleb128(static_cast<kel_value>(offset));
}

// Only the signed forms of the CFA's offset are factored.
void emit_cfa_rule(const cfi_insn& insn) {
  // Here the unfactored offset decides. An offset of 16 is written as 16, while -16 with an
  // alignment of -8 takes the signed form and is written as 2.
  const bool is_negative = as_signed(insn.operand) < 0;
  if (insn.kind == cfi_kind::def_cfa) {
    emit_opcode(is_negative ? qiv::DW_CFA_def_cfa_sf : qiv::DW_CFA_def_cfa, insn.reg);
  } else {
    frag_append_byte(is_negative ? qiv::DW_CFA_def_cfa_offset_sf : qiv::DW_CFA_def_cfa_offset);
  }
  if (is_negative) {
    emit_sleb128(factored(insn.operand));
  } else {
    emit_uleb128(insn.operand);
  }
}

void emit_restore(uint32_t reg) {
  // Register 3 fits into the opcode and gives the single byte 0xc0 + 3 = 0xc3.
  if (reg < qiv::dwarf_cfa_operand_limit) {
    emit_number(qiv::DW_CFA_restore + reg, 1);
  } else {
    emit_opcode(qiv::DW_CFA_restore_extended, reg);
  }
}

// The register's value is a DWARF expression of one operation, which pushes the address.
void emit_val_encoded_addr(uint32_t reg, const encoded_pointer& address) {
  emit_opcode(qiv::DW_CFA_val_expression, reg);
  if (address.encoding == qiv::DW_EH_PE_absptr) {
    // The length of the expression comes before it: one byte for the operation plus the address,
    // so 9 for an address of eight bytes.
    emit_uleb128(1 + encoding_size(address.encoding));
    frag_append_byte(qiv::DW_OP_addr);
  } else {
    // The encoding takes a byte too: a four-byte pointer makes 2 + 4 = 6.
    emit_uleb128(2 + encoding_size(address.encoding));
    frag_append_byte(qiv::DW_OP_encoded_addr);
    frag_append_byte(address.encoding);
  }
  cfi_emit_encoded(address);
}

// `address` is where in `section` the instructions so far have arrived.
void output_cfi_insn(const cfi_insn& insn, qiv::qiv_section* section, frag_position& address) {
  switch (insn.kind) {
    case cfi_kind::advance_loc:
      // The exchange passes on the previous position as the start and leaves the new one behind
      // for the next advance.
      return emit_advance(section, std::exchange(address, insn.position), insn.position);
    case cfi_kind::offset:
    case cfi_kind::val_offset: return emit_saved_register(insn);
    case cfi_kind::def_cfa:
    case cfi_kind::def_cfa_offset: return emit_cfa_rule(insn);
    case cfi_kind::def_cfa_register: return emit_opcode(qiv::DW_CFA_def_cfa_register, insn.reg);
    case cfi_kind::register_:
      emit_opcode(qiv::DW_CFA_register, insn.reg);
      return emit_uleb128(insn.operand);
    case cfi_kind::restore: return emit_restore(insn.reg);
    case cfi_kind::undefined: return emit_opcode(qiv::DW_CFA_undefined, insn.reg);
    case cfi_kind::same_value: return emit_opcode(qiv::DW_CFA_same_value, insn.reg);
    case cfi_kind::remember_state: return frag_append_byte(qiv::DW_CFA_remember_state);
    case cfi_kind::restore_state: return frag_append_byte(qiv::DW_CFA_restore_state);
    case cfi_kind::window_save: return frag_append_byte(qiv::DW_CFA_window_save);
    case cfi_kind::escape: return emit_expression(*insn.value, 1);
    case cfi_kind::val_encoded_addr:
      // For this kind the operand holds the pointer's encoding, and the address is in `value`.
      return emit_val_encoded_addr(insn.reg, {static_cast<uint8_t>(insn.operand), *insn.value});
    case cfi_kind::label: symbol_define_label(insn.name);
  }
}

}  // namespace

uint32_t encoding_size(uint8_t encoding) {
  // Tested ahead of the switch, because its size bits match none of the cases and would end in the
  // internal error.
  if (encoding == qiv::DW_EH_PE_omit) return 0;
  switch (encoding & qiv::dwarf_pointer_size_mask) {
    case qiv::DW_EH_PE_absptr: return tc_x86_dwarf2_addr_size();
    case qiv::DW_EH_PE_udata2: return 2;
    case qiv::DW_EH_PE_udata4: return 4;
    case qiv::DW_EH_PE_udata8: return 8;
    default: kel_internal_error();
  }
}

void cfi_emit_encoded(const encoded_pointer& pointer) {
  if (!pointer.present()) return;
  // A copy is changed, since the recorded pointer may be written again for another entry.
  expression value = pointer.value;
  if (is_pc_relative(pointer.encoding)) {
    value.op = expr_op::subtract;
    // The label must mark the very start of the field, so nothing may be emitted between here and
    // the expression. An addend in the value is kept.
    value.op_symbol = &temp_label_here();
  }
  emit_expression(value, encoding_size(pointer.encoding));
}

void output_cfi_instructions(const cfi_fde& fde, const cfi_insn* first, const cfi_insn* end,
                             frame_labels labels) {
  // The initial instructions contain no advance, so this start is right both for the part in the
  // CIE and for the rest in the FDE.
  frag_position address = fde.start;
  for (const cfi_insn* insn = first; insn != end; insn = insn->next) {
    if (insn->kind == cfi_kind::label && labels == frame_labels::skip) continue;
    output_cfi_insn(*insn, fde.section, address);
  }
}

}  // namespace kel
