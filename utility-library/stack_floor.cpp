// Finds where the stack of the calling thread ends. It is asked once for each thread. For the main
// thread the system gives the limit that the process was started with.

#include "utility-library/stack_floor.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace util {
namespace {

// Enough for the deepest level to print, grow its output and call its receiver, in any build; but
// no more than half of a small stack, which would otherwise be given no floor at all.
constexpr size_t stack_reserve = size_t{64} << 10;

uintptr_t find_stack_floor() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* lowest = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0;
  pthread_attr_destroy(&attributes);
  if (!known || size == 0) return 0;
  return reinterpret_cast<uintptr_t>(lowest) + std::min(stack_reserve, size / 2);
}

}  // namespace

uintptr_t stack_floor() {
  thread_local const uintptr_t floor = find_stack_floor();
  return floor;
}

}  // namespace util
