// A reader's state machine keeps the registers of the last row, so each row only sets those that
// differ and then takes one step.

#include "assembler/debug/line_sequence.h"

#include "assembler/debug/debug_data.h"
#include "assembler/debug/line_rows.h"
#include "assembler/debug/line_steps.h"
#include "assembler/debug/line_views.h"
#include "assembler/fragments/insertion.h"
#include "assembler/fragments/leb128_encoding.h"
#include "assembler/target_hooks.h"
#include "object-library/debug/dwarf_constants.h"

namespace kel {

namespace {

void set_register(line_code_writer& out, qiv::dwarf_line_opcode opcode, uint32_t old_value,
                  uint32_t value) {
  if (value == old_value) return;
  out.put(opcode);
  out.put_uleb128(value);
}

void set_registers(line_step_code& code, const line_location& old, const line_location& row) {
  line_code_writer out{code};
  set_register(out, qiv::DW_LNS_set_file, old.file, row.file);
  set_register(out, qiv::DW_LNS_set_column, old.column, row.column);
  if (row.discriminator != 0) {
    out.put_extended_opcode(qiv::DW_LNE_set_discriminator, leb128_size(row.discriminator, false));
    out.put_uleb128(row.discriminator);
  }
  set_register(out, qiv::DW_LNS_set_isa, old.isa, row.isa);
  if ((old.flags ^ row.flags).has(LINE_IS_STMT)) out.put(qiv::DW_LNS_negate_stmt);
  if (row.flags.has(LINE_BASIC_BLOCK)) out.put(qiv::DW_LNS_set_basic_block);
  if (row.flags.has(LINE_PROLOGUE_END)) out.put(qiv::DW_LNS_set_prologue_end);
  if (row.flags.has(LINE_EPILOGUE_BEGIN)) out.put(qiv::DW_LNS_set_epilogue_begin);
}

// The frag behind this one, which after the last of a subsection is the next subsection's first.
frag* following_frag(const frag& fragment, const qiv::qiv_section* section) {
  if (fragment.next != nullptr) return fragment.next;
  const frag_chain* chain = section_info_of(section)->first_chain;
  while (chain->last_frag != &fragment) chain = chain->next;
  return chain->next->first_frag;
}

// Whether no fixed byte comes right behind `from` or right before `to`. What lies between them then
// begins and ends with a variable part, and may be nothing at all. A place where relaxation may
// insert bytes counts as a variable part.
bool may_share_address(frag_position from, frag_position to, const qiv::qiv_section* section) {
  bool passed_variable_part = false;
  bool follows_bytes = false;
  const auto pass_bytes_up_to = [&](kel_value end) {
    if (end <= from.unexpanded_offset()) return true;
    follows_bytes = true;
    return passed_variable_part;
  };
  const auto pass_variable_part = [&] {
    passed_variable_part = true;
    follows_bytes = false;
  };
  while (true) {
    const frag& fragment = *from.fragment;
    const bool is_last = &fragment == to.fragment;
    for (const insertion& place : frag_insertions_from(fragment, from.unexpanded_offset())) {
      if (is_last && place.offset >= to.unexpanded_offset()) break;
      if (!pass_bytes_up_to(place.offset)) return false;
      pass_variable_part();
      from = {from.fragment, place.offset};
    }
    if (is_last) return !follows_bytes && from.unexpanded_offset() == to.unexpanded_offset();
    if (!pass_bytes_up_to(get_frag_fix(fragment, section))) return false;
    if (fragment.next == nullptr || has_variable_part(fragment)) pass_variable_part();
    from = {following_frag(fragment, section), 0};
  }
}

// The registers of the last row written, which the next row changes.
struct written_row {
  frag_position position;  // no frag before the first row
  line_location location;
};

// A reader restarts its count of views when the address advances or is set.
bool must_set_address(const written_row& previous, frag_position position,
                      const line_location& location, const qiv::qiv_section* section) {
  if (previous.position.fragment == nullptr) return true;
  return location.view != nullptr && is_forced_reset(location.view) &&
         may_share_address(previous.position, position, section);
}

// The distance between two positions when it is known now and the step may use it.
std::optional<kel_value> settled_distance(frag_position from, frag_position to) {
  if (linker_relaxes_code) return std::nullopt;
  return frag_position_distance(from, to);
}

void write_row(written_row& previous, const line_row& row, qiv::qiv_section* section) {
  const written_row next{row.position(), row.location()};
  line_step_code code;
  set_registers(code, previous.location, next.location);
  const line_step step{.line_delta = as_signed(next.location.line - previous.location.line)};

  // Most rows follow the last one at a distance known already, and they need no view.
  if (previous.position.fragment != nullptr && next.location.view == nullptr) {
    if (const std::optional<kel_value> distance =
            settled_distance(previous.position, next.position)) {
      {
        line_code_writer out{code};
        put_row_step(out, step.line_delta, *distance);
      }
      emit_line_code(code);
      previous = next;
      return;
    }
  }

  if (must_set_address(previous, next.position, next.location, section)) {
    line_code_writer{code}.put_extended_opcode(qiv::DW_LNE_set_address, tc_x86_dwarf2_addr_size());
    emit_line_code(code);
    emit_address(label_at(section, next.position));
    emit_line_step(step, 0);
  } else {
    emit_line_step_between(code, step, previous.position, next.position, section);
  }
  previous = next;
}

}  // namespace

void write_line_sequence(line_section_rows& code) {
  written_row previous;
  for (size_t index = 0; index < code.rows.size(); ++index) {
    write_row(previous, code.rows[index], code.section);
    code.rows.release_before(index);
  }
  emit_line_step_between(end_of_sequence, previous.position, section_end(code.section),
                         code.section);
}

}  // namespace kel
