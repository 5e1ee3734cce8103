// The end of the process, and the processor time that it has used.

#pragma once

#include <cstdint>

namespace util {

using ExitHandler = void (*)();

// What `exit_with_cleanup` calls first. The first `add_exit_handler` points it at
// `run_exit_handlers`, unless the program has set it.
extern ExitHandler exit_cleanup_hook;

// False when there is no memory to remember the handler.
bool add_exit_handler(ExitHandler handler);

// Calls the handlers, newest first. Each is forgotten before it runs, so it may itself exit.
void run_exit_handlers();

[[noreturn]] void exit_with_cleanup(int status);

int64_t cpu_time_microseconds();

}  // namespace util
