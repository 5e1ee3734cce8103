// The dependency file of --MD: one make rule, with the object as its target and every file that
// was read as a prerequisite.

#pragma once

#include <string_view>

namespace kel {

// Asks for a dependency file. Without this call the functions below record and write nothing.
void depend_start(std::string_view file_name);

// The name asked for, or null.
const char* depend_file_name();

// A file that the run reads. It is never replaced by an output.
void depend_register_file(std::string_view name);

// Registers a source file's name, and tells the object format of it too.
void register_dependency_hook(std::string_view name);

// Writes the rule. The file replaces the old one when the run keeps its outputs.
void depend_print_file();

}  // namespace kel
