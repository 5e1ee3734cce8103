// The OS/2 C runtime's spawn-and-wait service, on POSIX.

#pragma once

#include "utility-library/arguments.h"

namespace kel::platform {

inline constexpr int spawn_failed = -1;

// Finds the program along PATH and runs it without a shell. Returns its exit status, which is not 0
// when a signal ended it, or `spawn_failed`.
int spawn_and_wait(const char* program, util::ArgumentVector arguments);

// Passes the signal on to the child that is being waited for, if there is one. This is safe in a
// signal handler.
void signal_running_child(int signal);

}  // namespace kel::platform
