// Finds where the stack of the calling thread ends. It is asked once for each thread.

#include "utility-library/demangle/work_budget.h"

#include <pthread.h>

namespace util {
namespace {

// Enough for the deepest level to print, grow its output and call its receiver, in any build.
constexpr uintptr_t stack_reserve = uintptr_t{64} << 10;

uintptr_t find_stack_floor() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* lowest = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0;
  pthread_attr_destroy(&attributes);
  if (!known || size <= stack_reserve) return 0;
  return reinterpret_cast<uintptr_t>(lowest) + stack_reserve;
}

}  // namespace

uintptr_t demangle_stack_floor() {
  thread_local const uintptr_t floor = find_stack_floor();
  return floor;
}

}  // namespace util
