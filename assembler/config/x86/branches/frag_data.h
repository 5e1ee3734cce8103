// What the x86 target keeps in every frag with a variable part, and in every place where relaxation
// may insert bytes, in the payloads that the core carries for it (target_payload.h). The
// no-ops are written only at the end of assembly.

#pragma once

#include <cstdint>

#include "assembler/fragments/insertion.h"

namespace kel::x86 {

// Each field's first value is zero, as in the payload of a new frag or place.

// The settings that choose a frag's no-ops.
struct x86_frag_data {
  bool is_code16 : 1 = false;
  bool processor_chosen : 1 = false;  // by "-march" or ".arch"
  bool has_long_nop : 1 = false;
  bool tuned_for_generic64 : 1 = false;
};

// The settings of this moment.
x86_frag_data i386_frag_data();

// A place for idle prefixes in front of an instruction, or for no-ops in front of a branch or of a
// compare that may fuse with the jump behind it (branch_frags.h).
struct place_data {
  uint8_t kind : 2 = 0;
  uint8_t branch_kind : 3 = 0;
  // Of a compare, the kind of instruction that it is (x86::fusing_compare); of a conditional jump,
  // the group of its condition.
  uint8_t fusion_type : 3 = 0;
  bool is_jump : 1 = false;  // the branch is the frag's jump, at the end of its fixed part
  bool classified : 1 = false;
  bool pads_branch : 1 = false;  // no-ops in front of a branch, or the prefixes of a group
  bool leads_group : 1 = false;
  bool is_closed : 1 = false;  // it takes nothing
  x86_frag_data settings;      // that choose its no-ops
  uint8_t prefix_room = 0;     // of a compare, or of a whole group
  uint8_t pad_prefix_byte = 0;
  uint8_t instruction_bytes = 0;  // of the branch or compare behind it
  uint8_t chosen_size = 0;        // in this pass, before the frag takes it as `size`
  // Of a group's first place, or of a compare fused with a jump: the number of the place that it
  // pads.
  uint32_t padded_place = 0;
};

inline x86_frag_data& data_of(frag& fragment) {
  return target_payload_as<x86_frag_data>(fragment.target);
}
inline const x86_frag_data& data_of(const frag& fragment) {
  return target_payload_as<x86_frag_data>(fragment.target);
}
inline place_data& data_of(insertion& place) { return target_payload_as<place_data>(place.target); }
inline const place_data& data_of(const insertion& place) {
  return target_payload_as<place_data>(place.target);
}

}  // namespace kel::x86
