// The -mlfence options, which keep the processor from speculating on a loaded value: a fence behind
// each load, and before each branch that takes its target from a register or from the stack.

#pragma once

#include "assembler/config/x86/target_state.h"

namespace kel::x86 {

inline bool fences_branches() {
  return options.lfence_before_ret != return_fence::none ||
         options.lfence_before_indirect_branch != indirect_branch_fence::none;
}

// False after an error.
bool insert_lfence_before();
void insert_lfence_after();

// Data in a code section may be a branch that the assembler cannot see.
void warn_of_unfenced_data();

}  // namespace kel::x86
