// A reader's state machine keeps the registers of the last row, so each row only sets those that
// differ and then takes one step.

#include "assembler/debug/line_sequence.h"

#include "assembler/config/x86/hooks.h"
#include "assembler/debug/debug_data.h"
#include "assembler/debug/line_rows.h"
#include "assembler/debug/line_steps.h"
#include "assembler/debug/line_views.h"
#include "assembler/directives/leb128_data.h"
#include "object-library/debug/dwarf_constants.h"

namespace kel {

namespace {

void emit_extended_opcode(qiv::dwarf_extended_line_opcode opcode, uint32_t operand_size) {
  frag_append_byte(qiv::DW_LNS_extended_op);
  emit_uleb128(1 + operand_size);
  frag_append_byte(opcode);
}

void set_register(qiv::dwarf_line_opcode opcode, uint32_t old_value, uint32_t value) {
  if (value == old_value) return;
  frag_append_byte(opcode);
  emit_uleb128(value);
}

void set_registers(const line_location& old, const line_location& row) {
  set_register(qiv::DW_LNS_set_file, old.file, row.file);
  set_register(qiv::DW_LNS_set_column, old.column, row.column);
  if (row.discriminator != 0) {
    emit_extended_opcode(qiv::DW_LNE_set_discriminator, leb128_size(row.discriminator, false));
    emit_uleb128(row.discriminator);
  }
  set_register(qiv::DW_LNS_set_isa, old.isa, row.isa);
  if ((old.flags ^ row.flags).has(LINE_IS_STMT)) frag_append_byte(qiv::DW_LNS_negate_stmt);
  if (row.flags.has(LINE_BASIC_BLOCK)) frag_append_byte(qiv::DW_LNS_set_basic_block);
  if (row.flags.has(LINE_PROLOGUE_END)) frag_append_byte(qiv::DW_LNS_set_prologue_end);
  if (row.flags.has(LINE_EPILOGUE_BEGIN)) frag_append_byte(qiv::DW_LNS_set_epilogue_begin);
}

// The frag behind this one, which after the last of a subsection is the next subsection's first.
frag* following_frag(const frag& fragment, const qiv::qiv_section* section) {
  if (fragment.next != nullptr) return fragment.next;
  const frag_chain* chain = section_info_of(section)->first_chain;
  while (chain->last_frag != &fragment) chain = chain->next;
  return chain->next->first_frag;
}

// Whether no fixed byte comes right behind `from` or right before `to`. What lies between them then
// begins and ends with a variable part, and may be nothing at all.
bool may_share_address(code_position from, code_position to, const qiv::qiv_section* section) {
  bool passed_variable_part = false;
  bool follows_bytes = false;
  for (; from.fragment != to.fragment; from = {following_frag(*from.fragment, section), 0}) {
    if (get_frag_fix(*from.fragment, section) > from.offset) {
      if (!passed_variable_part) return false;
      follows_bytes = true;
    }
    if (from.fragment->next == nullptr || has_variable_part(*from.fragment)) {
      passed_variable_part = true;
      follows_bytes = false;
    }
  }
  return !follows_bytes && from.offset == to.offset;
}

// A reader restarts its count of views when the address advances or is set.
bool must_set_address(const line_row& previous, const line_row& row,
                      const qiv::qiv_section* section) {
  if (previous.position().fragment == nullptr) return true;
  return is_forced_reset(row.view()) &&
         may_share_address(previous.position(), row.position(), section);
}

void write_row(const line_row& previous, const line_row& row, qiv::qiv_section* section) {
  const line_location from = previous.location();
  const line_location to = row.location();
  set_registers(from, to);
  const line_step step{.line_delta = as_signed(to.line - from.line)};
  if (must_set_address(previous, row, section)) {
    emit_extended_opcode(qiv::DW_LNE_set_address, tc_x86_dwarf2_addr_size());
    emit_address(label_at(section, row.position()));
    emit_line_step(step, 0);
  } else {
    emit_line_step_between(step, previous.position(), row.position(), section);
  }
}

}  // namespace

void write_line_sequence(line_section_rows& code) {
  const line_row initial;
  const line_row* previous = &initial;
  for (size_t index = 0; index < code.rows.size(); ++index) {
    const line_row& row = code.rows[index];
    write_row(*previous, row, code.section);
    previous = &row;
    code.rows.release_before(index);
  }
  emit_line_step_between(end_of_sequence, previous->position(), section_end(code.section),
                         code.section);
}

}  // namespace kel
