// How deep a recursion may go on the stack that the thread has. A count of levels cannot tell that
// on its own, since frames differ in size between builds and stacks between threads and processes.

#pragma once

#include <cstdint>

namespace util {

// The lowest frame address that a recursion of this thread may reach: what lies below is kept for
// the work that the deepest level does without recursing, such as a message. 0 when the stack's
// bounds are not known.
uintptr_t stack_floor();

// Whether the caller's frame lies below `floor` (the stack grows down).
[[gnu::always_inline]] inline bool is_below_stack_floor(uintptr_t floor) {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}

}  // namespace util
