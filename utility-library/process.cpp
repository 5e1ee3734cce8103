// Exit handlers lie in a stack of blocks. The first block is static, so that the few handlers of an
// ordinary program are registered without any allocation.

#include "utility-library/process.h"

#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <new>
#include <utility>

namespace util {
namespace {

struct exit_handler_block {
  exit_handler_block* next = nullptr;  // the older block
  size_t count = 0;
  std::array<ExitHandler, 32> handlers{};
};

exit_handler_block first_block;
exit_handler_block* current_block = &first_block;

int64_t microseconds(const timeval& time) {
  return int64_t{time.tv_sec} * 1'000'000 + time.tv_usec;
}

}  // namespace

ExitHandler exit_cleanup_hook = nullptr;

bool add_exit_handler(ExitHandler handler) {
  if (exit_cleanup_hook == nullptr) exit_cleanup_hook = run_exit_handlers;
  if (current_block->count == current_block->handlers.size()) {
    auto* block = new (std::nothrow) exit_handler_block{.next = current_block};
    if (block == nullptr) return false;
    current_block = block;
  }
  current_block->handlers[current_block->count++] = handler;
  return true;
}

void run_exit_handlers() {
  while (current_block->count > 0 || current_block->next != nullptr) {
    if (current_block->count > 0) {
      current_block->handlers[--current_block->count]();
    } else {
      delete std::exchange(current_block, current_block->next);
    }
  }
}

void exit_with_cleanup(int status) {
  if (exit_cleanup_hook != nullptr) exit_cleanup_hook();
  std::exit(status);
}

int64_t cpu_time_microseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
}

}  // namespace util
