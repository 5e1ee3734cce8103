// What the OS/2 C runtime does for a program before it looks at its arguments, on POSIX.

#pragma once

#include "utility-library/arguments.h"

namespace kel::platform {

// Keeps the program in memory between runs, for as long as the variable says. The page cache does
// that here.
inline void keep_program_loaded(const char* /*variable*/) {}

// Inserts the blank-separated words of the variable after the program's name.
void insert_environment_options(util::ArgumentVector& arguments, const char* variable);

// The assembler reads "@FILE" itself, and a POSIX shell has expanded the wildcards.
inline void expand_response_files(util::ArgumentVector& /*arguments*/) {}
inline void expand_wildcards(util::ArgumentVector& /*arguments*/) {}

}  // namespace kel::platform
