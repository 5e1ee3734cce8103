// Real input for the assembler: C compiled by clang for 32-bit Windows.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace tests {

// The compiler with the flags that select the target and its headers, then `flags`.
Command clang_command(const Command& flags);

// The assembly text for a C source. `flags` are such as "-O2", "-g" or "-masm=intel".
std::string compile_to_assembly(std::string_view source, const Command& flags = {});

// The bytes of the object that the compiler makes of the source all by itself.
std::string compile_to_object(std::string_view source, const Command& flags = {});

// The stb libraries, by the names of their headers without ".h": "stb_image" and so on.
const std::vector<std::string>& stb_units();

// A C source that holds the whole of one of them.
std::string stb_source(const std::string& unit);

// A random program that needs nothing from outside. Its function `start` returns a checksum of all
// its variables. Some seeds give programs that run for too long; 1 to 12 do not.
std::string csmith_program(unsigned seed);

}  // namespace tests
