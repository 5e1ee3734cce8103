// Argument vectors, and the response files that "@FILE" brings into them.

#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {

using ArgumentVector = std::vector<std::string>;

// Splits at white space, honouring quotes and backslashes. Blank text gives one empty argument.
ArgumentVector argv_build(std::string_view text);

// Copies a null-terminated C vector, such as the one `main` is given.
ArgumentVector argv_duplicate(const char* const* vector);

// Writes one argument to a line, quoted so that `argv_build` reads it back.
bool argv_write(std::span<const std::string> arguments, std::FILE* stream);

// Replaces each "@FILE" after the program name with the arguments in FILE. One that names no
// readable file stays. A directory, or files that name each other without end, end the process.
void argv_expand_at_files(ArgumentVector& arguments);

}  // namespace util
