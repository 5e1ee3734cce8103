// What the x86 target keeps in every frag with a variable part: the settings that choose its
// no-ops, as they were when the frag was made. The no-ops are written only at the end of assembly.

#pragma once

namespace kel {

struct x86_frag_data {
  bool is_code16 : 1 = false;
  bool processor_chosen : 1 = false;  // by "-march" or ".arch"
  bool has_long_nop : 1 = false;
  bool tuned_for_generic64 : 1 = false;
};

// The settings of this moment.
x86_frag_data i386_frag_data();

}  // namespace kel
