// The steps of a line program. Each moves the line and the address and appends a row, in as few
// bytes as the special opcodes allow, or moves the address and ends the sequence.

#pragma once

#include <array>
#include <cstdint>

#include "assembler/debug/code_position.h"
#include "object-library/debug/dwarf_constants.h"

namespace kel {

// A special opcode is `line_opcode_base` + (line delta - `line_base`) + `line_range` * address
// delta.
inline constexpr int line_base = -5;
inline constexpr uint32_t line_range = 14;
inline constexpr uint32_t line_opcode_base = 13;

struct line_step {
  kel_signed line_delta = 0;
  bool ends_sequence = false;
};

inline constexpr line_step end_of_sequence{.ends_sequence = true};

// Bytes of the line program as they are put together: a step, or a whole row with the opcodes that
// set its registers, which then go into the frag in one piece.
struct line_step_code {
  // Room for every register of a row and the longest step.
  static constexpr size_t capacity = 64;

  std::array<uint8_t, capacity> bytes;  // only the first `size` are written
  uint32_t size = 0;
  uint32_t address_field = 0;  // where a fixed advance has its operand
};

// The opcodes and numbers of a line program, for any output that takes its bytes one at a time
// through `put`: a code that keeps them, or a count of them. Sizes and bytes then come from the
// same steps, so they cannot disagree.
template <typename Output>
class line_code_output {
 public:
  void put_zeros(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) self().put(0);
  }

  // The numbers of a line program are short, so a loop over their groups of seven bits is cheaper
  // than a call that counts the groups first.
  void put_uleb128(kel_value value) {
    for (;;) {
      const uint32_t group = value & leb128_group_mask;
      value >>= leb128_group_bits;
      if (value == 0) return self().put(group);
      self().put(group | leb128_more);
    }
  }

  void put_sleb128(kel_signed value) {
    for (;;) {
      const uint32_t group = static_cast<uint32_t>(value) & leb128_group_mask;
      value >>= leb128_group_bits;  // arithmetic, so the sign stays
      const bool sign_set = (group & leb128_sign) != 0;
      if ((value == 0 && !sign_set) || (value == -1 && sign_set)) return self().put(group);
      self().put(group | leb128_more);
    }
  }

  void put_extended_opcode(uint8_t opcode, uint32_t operand_size) {
    self().put(qiv::DW_LNS_extended_op);
    put_uleb128(1 + operand_size);
    self().put(opcode);
  }

 private:
  static constexpr uint32_t leb128_group_bits = 7;
  static constexpr uint32_t leb128_group_mask = 0x7f;
  static constexpr uint32_t leb128_more = 0x80;
  static constexpr uint32_t leb128_sign = 0x40;

  Output& self() { return static_cast<Output&>(*this); }
};

// Appends to a code. It moves a cursor of its own, which the compiler may keep in a register: a
// byte stored through the code could be its size, which would then be read and written again for
// every byte. The code gets its new size when the writer goes, so read it only after that.
class line_code_writer : public line_code_output<line_code_writer> {
 public:
  explicit line_code_writer(line_step_code& code)
      : code_(code), end_(code.bytes.data() + code.size) {}
  ~line_code_writer() { code_.size = size(); }
  line_code_writer(const line_code_writer&) = delete;
  line_code_writer& operator=(const line_code_writer&) = delete;

  uint32_t size() const { return static_cast<uint32_t>(end_ - code_.bytes.data()); }

  void put(uint32_t byte) { *end_++ = static_cast<uint8_t>(byte); }

 private:
  line_step_code& code_;
  uint8_t* end_;
};

// Counts the bytes that a writer would append, for a step whose size is all that is wanted.
class line_size_counter : public line_code_output<line_size_counter> {
 public:
  uint32_t size() const { return size_; }
  void put(uint32_t /*byte*/) { ++size_; }

 private:
  uint32_t size_ = 0;
};

// DW_LNS_const_add_pc advances the address as far as the largest special opcode does.
inline constexpr uint32_t largest_line_opcode = 255;
inline constexpr kel_value const_add_pc_step =
    (largest_line_opcode - line_opcode_base) / line_range;

// A step that appends a row: a special opcode where one reaches, else the opcodes that move the
// line and the address on their own. A line program has a row for nearly every instruction, so
// this is in the header, for the writer of the rows.
template <typename Output>
void put_row_step(Output& out, kel_signed line_delta, kel_value address_delta) {
  const bool line_fits = line_delta >= line_base && line_delta < line_base + int{line_range};
  if (!line_fits) {
    out.put(qiv::DW_LNS_advance_line);
    out.put_sleb128(line_delta);
    line_delta = 0;
  }
  if (line_delta == 0 && address_delta == 0) return out.put(qiv::DW_LNS_copy);

  const uint32_t line_only = line_opcode_base + static_cast<uint32_t>(line_delta - line_base);
  const kel_value reach = (largest_line_opcode - line_only) / line_range;
  if (address_delta <= reach) {
    out.put(line_only + line_range * address_delta);
  } else if (address_delta <= const_add_pc_step + reach) {
    out.put(qiv::DW_LNS_const_add_pc);
    out.put(line_only + line_range * (address_delta - const_add_pc_step));
  } else {
    out.put(qiv::DW_LNS_advance_pc);
    out.put_uleb128(address_delta);
    out.put(line_fits ? line_only : uint32_t{qiv::DW_LNS_copy});
  }
}

// The size of a step's bytes. Relaxation asks for it for each waiting step in every pass, so the
// usual form is counted, not encoded.
uint32_t line_step_size(line_step step, kel_value address_delta);

// Appends the bytes of a step to `code`.
void put_line_step(line_step_code& code, line_step step, kel_value address_delta);

line_step_code emit_inc_line_addr(line_step step, kel_value address_delta);

// The form for a linker that moves code: the address is a field of its own, which a relocation can
// reach. It holds the delta in 2 bytes while that is safe, else the whole address.
line_step_code encode_fixed_advance(line_step step, kel_value address_delta, uint32_t address_size);

// Whether steps take that form. No linker for this target needs it.
inline constinit bool linker_relaxes_code = false;

// Appends the bytes of `code` to the current frag.
void emit_line_code(const line_step_code& code);

void emit_line_step(line_step step, kel_value address_delta);

// For two positions in `section`, behind the bytes in `row`. If their distance is not known yet,
// relaxation sizes the step.
void emit_line_step_between(line_step_code& row, line_step step, frag_position from,
                            frag_position to, qiv::qiv_section* section);
inline void emit_line_step_between(line_step step, frag_position from, frag_position to,
                                   qiv::qiv_section* section) {
  line_step_code none;
  emit_line_step_between(none, step, from, to, section);
}

}  // namespace kel
