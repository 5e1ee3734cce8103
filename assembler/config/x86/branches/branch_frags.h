// The variable frags of the x86 target, as the encoder makes them: jumps whose size is still open,
// and the places where bytes may be inserted to keep a branch from crossing a boundary.

#pragma once

#include <cstddef>
#include <cstdint>

#include "assembler/config/x86/target_state.h"
#include "assembler/fragments/frag.h"
#include "object-library/core/relocation_codes.h"

namespace kel::x86 {

enum class relax_kind : uint8_t {
  jump,
  conditional_jump,
  conditional_jump_8086,  // has no long form
  branch_padding,         // no-ops before a branch
  branch_prefix,          // idle prefixes on an instruction that precedes a branch
  fused_jcc_padding,      // no-ops before a compare that fuses with the jump behind it
};

// The `subtype` of a frag is its kind and, for a jump, these two bits.
inline constexpr uint32_t relax_code16 = 1;
inline constexpr uint32_t relax_long = 2;
inline constexpr uint32_t relax_states_per_kind = 4;

constexpr uint32_t relax_state(relax_kind kind, uint32_t size_bits = 0) {
  return static_cast<uint32_t>(kind) * relax_states_per_kind + size_bits;
}

inline relax_kind relax_kind_of(const frag& fragment) {
  return static_cast<relax_kind>(fragment.subtype / relax_states_per_kind);
}

inline bool is_jump(const frag& fragment) {
  return relax_kind_of(fragment) <= relax_kind::conditional_jump_8086;
}

// The most idle prefixes that relaxation gives the instructions of one run between branches. The
// places behind those the run fills are closed unused.
inline constexpr uint8_t max_group_prefixes = 20;

// The most that a jump can have behind the opcode of its short form.
inline constexpr size_t max_jump_tail = 5;

// Ends the current frag with a jump to `sym` + `offset`. The opcode of the short form must be the
// last byte appended, with `max_jump_tail` bytes of room made behind it by `frag_grow`.
inline void add_jump_frag(uint32_t state, symbol* sym, kel_value offset,
                          qiv::qiv_reloc_code explicit_code) {
  frag_add_variable(frag_kind::machine, max_jump_tail, static_cast<uint16_t>(explicit_code), state,
                    sym, offset);
}

// The instructions that the processor can fuse with a conditional jump.
enum class fusing_compare : uint8_t { test_and, add_sub_cmp, inc_dec };

// What a frag of the last three kinds knows beyond its header.
struct branch_padding {
  // Set by the encoder.
  branch_kind branch = branch_kind::none;
  fusing_compare compare = fusing_compare::test_and;  // before a compare
  uint8_t condition_group = 0;  // before a conditional jump: bits 1 to 3 of its opcode
  uint8_t max_size = 0;         // may be lowered once the instruction's length is known
  uint8_t prefix_room = 0;      // prefixes that a compare, or a whole group, can take
  uint8_t pad_prefix_byte = 0;

  // Set by relaxation.
  bool classified = false;
  uint8_t cmp_bytes = 0;
  uint8_t pad_size = 0;
  uint8_t prev_pad_size = 0;
  kel_value distance = 0;       // from a group's first frag to its padding, without any prefix
  frag* linked_frag = nullptr;  // the branch of a padding; the padding of a group of prefixes
};

// Ends the current frag with room for padding of that kind, and sets `max_size` to the room. The
// record never moves.
branch_padding& add_padding_frag(relax_kind kind);

// The record of a frag of the last three kinds.
branch_padding& padding_record_of(const frag& fragment);

}  // namespace kel::x86
