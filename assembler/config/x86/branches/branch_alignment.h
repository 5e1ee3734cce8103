// "-malign-branch-boundary": keeps chosen branches from crossing a boundary or ending at one. The
// encoder leaves a place for no-ops in front of each such branch, and a place for idle prefixes in
// front of each ordinary instruction, inside the frags (fragments/insertion.h). A run of prefix
// places that leads up to a place for no-ops is a group. If the group has room for the bytes that
// are needed they become idle prefixes, which cost nothing to execute; otherwise the no-ops go in
// front of the branch.

#pragma once

#include "assembler/fragments/insertion.h"

namespace kel::x86 {

// With "-D", the messages that tell where bytes went name the statement of each place: this notes
// it for the place just made.
void note_place_position(const insertion& place);

}  // namespace kel::x86
