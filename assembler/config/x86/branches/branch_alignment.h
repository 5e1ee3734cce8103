// "-malign-branch-boundary": keeps chosen branches from crossing a boundary or ending at one. The
// encoder leaves a padding frag before each such branch, and a prefix frag before each ordinary
// instruction. A run of prefix frags that leads up to a padding frag is a group. If the group has
// room for the bytes that are needed they become idle prefixes, which cost nothing to execute;
// otherwise the padding frag gets no-ops.

#pragma once

#include "assembler/fragments/frag.h"

namespace kel::x86 {

// The three steps of relaxation, for the machine frags that are no jumps.
kel_value estimate_padding(frag& fragment);
kel_signed relax_padding(frag& fragment);
void convert_padding(frag& fragment);

}  // namespace kel::x86
