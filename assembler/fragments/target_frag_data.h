// What the x86 target keeps in every frag with a variable part, and in every place where relaxation
// may insert bytes. The no-ops are written only at the end of assembly.

#pragma once

#include <cstdint>

namespace kel {

struct x86_frag_data {
  bool is_code16 : 1 = false;
  bool processor_chosen : 1 = false;  // by "-march" or ".arch"
  bool has_long_nop : 1 = false;
  bool tuned_for_generic64 : 1 = false;
};

// The settings of this moment.
x86_frag_data i386_frag_data();

// A place for idle prefixes in front of an instruction, or for no-ops in front of a branch or of a
// compare that may fuse with the jump behind it (branches/branch_frags.h).
struct x86_insertion_data {
  uint8_t kind : 2 = 0;
  uint8_t branch_kind : 3 = 0;
  // Of a compare, the kind of instruction that it is (x86::fusing_compare); of a conditional jump,
  // the group of its condition.
  uint8_t fusion_type : 3 = 0;
  bool is_jump : 1 = false;  // the branch is the frag's jump, at the end of its fixed part
  bool classified : 1 = false;
  bool is_linked : 1 = false;  // it pads a branch: no-ops, or a group's prefixes
  bool leads_group : 1 = false;
  bool is_closed : 1 = false;  // it takes nothing
  x86_frag_data settings;      // that choose its no-ops
  uint8_t prefix_room = 0;     // of a compare, or of a whole group
  uint8_t pad_prefix_byte = 0;
  uint8_t instruction_bytes = 0;  // of the branch or compare behind it
  uint8_t pad_size = 0;           // the size that relaxation has chosen, before the frag takes it
  uint32_t group_end = 0;         // of a group's first place: the number of the place that it pads
};

}  // namespace kel
