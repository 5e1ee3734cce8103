// The variable frags of the x86 target, as the encoder makes them: jumps whose size is still open;
// and the places inside frags where bytes may be inserted to keep a branch from crossing a
// boundary.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "assembler/config/x86/branches/frag_data.h"
#include "assembler/config/x86/target_state.h"
#include "assembler/fragments/frag.h"
#include "assembler/fragments/insertion.h"
#include "object-library/core/relocation_codes.h"

namespace kel::x86 {

enum class relax_kind : uint8_t {
  jump,
  conditional_jump,
  conditional_jump_8086,  // has no long form
};

// The `subtype` of a frag is its kind and, for a jump, these two bits. The states of one kind
// lie this far apart in the relax table, one for each value of the bits.
inline constexpr uint32_t relax_code16 = 1;
inline constexpr uint32_t relax_long = 2;
inline constexpr uint32_t relax_kind_stride = (relax_code16 | relax_long) + 1;

constexpr uint32_t relax_state(relax_kind kind, uint32_t size_bits = 0) {
  return static_cast<uint32_t>(kind) * relax_kind_stride + size_bits;
}

inline relax_kind relax_kind_of(const frag& fragment) {
  return static_cast<relax_kind>(fragment.subtype / relax_kind_stride);
}

inline bool is_jump(const frag& fragment) {
  return fragment.kind == frag_kind::machine &&
         relax_kind_of(fragment) <= relax_kind::conditional_jump_8086;
}

// The most idle prefixes that relaxation gives the instructions of one run between branches. The
// places behind those the run fills are closed unused.
inline constexpr uint8_t max_group_prefixes = 20;

// The most no-ops in front of a branch, and in front of a compare that fuses with a jump.
inline constexpr uint8_t max_branch_padding = 14;
inline constexpr uint8_t max_fused_jcc_padding = max_group_prefixes;

// The most that a jump can have behind the opcode of its short form.
inline constexpr size_t max_jump_tail = 5;

// Ends the current frag with a jump to `sym` + `offset`. The opcode of the short form must be the
// last byte appended, with `max_jump_tail` bytes of room made behind it by `frag_grow`.
inline void add_jump_frag(uint32_t state, symbol* sym, kel_value offset,
                          qiv::qiv_reloc_code explicit_code) {
  frag_add_variable(frag_kind::machine, max_jump_tail, static_cast<uint16_t>(explicit_code), state,
                    sym, offset);
}

// Fills the area with no-ops that suit the settings, none longer than `limit` unless that is 0.
void generate_nops(const x86_frag_data& settings, source_position where, std::span<uint8_t> area,
                   uint32_t limit);

// What a place inside a frag (fragments/insertion.h) takes: idle prefixes for the instruction at
// it, or no-ops in front of a branch, or of a compare that may fuse with the jump behind it.
enum class insertion_kind : uint8_t { prefixes, branch_nops, compare_nops };

inline insertion_kind kind_of(const insertion& place) {
  return static_cast<insertion_kind>(data_of(place).kind);
}

// The instructions that the processor can fuse with a conditional jump.
enum class fusing_compare : uint8_t { test_and, add_sub_cmp, inc_dec };

}  // namespace kel::x86
