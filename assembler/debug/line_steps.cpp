// One encoder serves for sizes and for bytes, so the two cannot disagree. A step that waits for
// relaxation is a frag with room for the longest form: its `offset` is an index into the list of
// waiting steps, and its `subtype` the size that it has now.

#include "assembler/debug/line_steps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "assembler/debug/dwarf_lines.h"
#include "assembler/fragments/fixup.h"
#include "assembler/fragments/leb128_encoding.h"
#include "assembler/target_hooks.h"
#include "object-library/debug/dwarf_constants.h"

namespace kel {

namespace {

// Well below 2^16, since the linker may still lengthen the code.
constexpr kel_value largest_fixed_advance = 50000;
constexpr uint32_t fixed_advance_size = 2;

struct waiting_step {
  line_step step;
  frag_position from;
  frag_position to;
  qiv::qiv_section* section;

  kel_value address_delta() const { return to.address() - from.address(); }
};

std::vector<waiting_step> waiting_steps;

template <typename Output>
void put_advance_pc(Output& out, kel_value address_delta) {
  out.put(qiv::DW_LNS_advance_pc);
  out.put_uleb128(address_delta);
}

template <typename Output>
void put_advance_line(Output& out, kel_signed line_delta) {
  out.put(qiv::DW_LNS_advance_line);
  out.put_sleb128(line_delta);
}

template <typename Output>
void put_end_of_sequence(Output& out, kel_value address_delta) {
  if (address_delta == const_add_pc_step) {
    out.put(qiv::DW_LNS_const_add_pc);
  } else if (address_delta != 0) {
    put_advance_pc(out, address_delta);
  }
  out.put_extended_opcode(qiv::DW_LNE_end_sequence, 0);
}

template <typename Output>
void put_step(Output& out, line_step step, kel_value address_delta) {
  if (step.ends_sequence) {
    put_end_of_sequence(out, address_delta);
  } else {
    put_row_step(out, step.line_delta, address_delta);
  }
}

line_step_code encode_waiting(line_step step, kel_value address_delta) {
  return linker_relaxes_code ? encode_fixed_advance(step, address_delta, tc_x86_dwarf2_addr_size())
                             : emit_inc_line_addr(step, address_delta);
}

void emit_line_step_relaxable(const waiting_step& waiting) {
  frag_add_variable(frag_kind::line_advance, line_step_size(waiting.step, UINT32_MAX), 0, 1,
                    nullptr, static_cast<kel_value>(waiting_steps.size()));
  waiting_steps.push_back(waiting);
}

void add_fixed_advance_fixup(frag& fragment, kel_value where, const waiting_step& waiting) {
  const bool is_delta = waiting.address_delta() <= largest_fixed_advance;
  fixup& fix =
      fixup_new_symbol(&fragment, where, is_delta ? fixed_advance_size : tc_x86_dwarf2_addr_size(),
                       &label_at(waiting.section, waiting.to), 0, false, qiv::QIV_RELOC_NONE);
  if (is_delta) fix.subtract_symbol = &label_at(waiting.section, waiting.from);
}

}  // namespace

uint32_t line_step_size(line_step step, kel_value address_delta) {
  if (linker_relaxes_code) return encode_waiting(step, address_delta).size;
  line_size_counter counter;
  put_step(counter, step, address_delta);
  return counter.size();
}

void put_line_step(line_step_code& code, line_step step, kel_value address_delta) {
  line_code_writer out{code};
  put_step(out, step, address_delta);
}

line_step_code emit_inc_line_addr(line_step step, kel_value address_delta) {
  line_step_code code;
  put_line_step(code, step, address_delta);
  return code;
}

line_step_code encode_fixed_advance(line_step step, kel_value address_delta,
                                    uint32_t address_size) {
  line_step_code code;
  {
    line_code_writer out{code};
    if (!step.ends_sequence) put_advance_line(out, step.line_delta);

    const bool is_delta = address_delta <= largest_fixed_advance;
    if (is_delta) {
      out.put(qiv::DW_LNS_fixed_advance_pc);
    } else {
      out.put_extended_opcode(qiv::DW_LNE_set_address, address_size);
    }
    code.address_field = out.size();
    out.put_zeros(is_delta ? fixed_advance_size : address_size);

    if (step.ends_sequence) {
      put_end_of_sequence(out, 0);
    } else {
      out.put(qiv::DW_LNS_copy);
    }
  }
  return code;
}

// With room for all the bytes that the code can hold, they are copied as one block of known size,
// which needs no call; only the first `size` of them become part of the frag.
void emit_line_code(const line_step_code& code) {
  if (frag_room() < code.bytes.size()) return frag_append_bytes({code.bytes.data(), code.size});
  std::memcpy(frag_append_fixed(code.size), code.bytes.data(), code.bytes.size());
}

void emit_line_step(line_step step, kel_value address_delta) {
  emit_line_code(emit_inc_line_addr(step, address_delta));
}

void emit_line_step_between(line_step_code& row, line_step step, frag_position from,
                            frag_position to, qiv::qiv_section* section) {
  const std::optional<kel_value> distance = frag_position_distance(from, to);
  if (distance && !linker_relaxes_code) {
    put_line_step(row, step, *distance);
    emit_line_code(row);
  } else {
    if (row.size != 0) emit_line_code(row);
    emit_line_step_relaxable({step, from, to, section});
  }
}

kel_signed dwarf2_line_frag_size(frag& fragment) {
  const waiting_step& waiting = waiting_steps[fragment.offset];
  fragment.subtype = line_step_size(waiting.step, waiting.address_delta());
  return as_signed(fragment.subtype);
}

kel_signed dwarf2_line_frag_relax(frag& fragment) {
  const kel_signed old_size = as_signed(fragment.subtype);
  return dwarf2_line_frag_size(fragment) - old_size;
}

std::array<const frag*, 2> dwarf2_line_frag_ends(const frag& fragment) {
  const waiting_step& waiting = waiting_steps[fragment.offset];
  return {waiting.from.fragment, waiting.to.fragment};
}

const qiv::qiv_section* dwarf2_line_frag_code_section(const frag& fragment) {
  return waiting_steps[fragment.offset].section;
}

void dwarf2dbg_convert_frag(frag& fragment) {
  const waiting_step& waiting = waiting_steps[fragment.offset];
  const line_step_code code = encode_waiting(waiting.step, waiting.address_delta());

  // After an error relaxation may have stopped short, and then only the size matters.
  kel_check(code.size == fragment.subtype || kel_error_count() != 0);
  std::memcpy(fragment.variable_part(), code.bytes.data(), fragment.subtype);
  if (linker_relaxes_code) {
    add_fixed_advance_fixup(fragment, fragment.fixed_size + code.address_field, waiting);
  }
  fragment.fixed_size += fragment.subtype;
  frag_close_as_fill(fragment);
}

void dwarf2_release_line_steps() { std::vector<waiting_step>{}.swap(waiting_steps); }

}  // namespace kel
