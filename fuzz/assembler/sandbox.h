// Runs the unchanged assembler many times in one process, which is far quicker than a process for
// each input and lets the fuzzer see its comparisons.
//
// The assembler keeps its state in variables and ends by `exit`. So the linker gathers those
// variables in one section and sends some calls of the C library here: an exit jumps back, and then
// the files are closed, the heap blocks freed and the variables put back. On the way, every file
// name is led into a scratch directory, and memory and output are rationed.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct sandbox_result {
  int status = 0;
  std::string messages;     // standard error
  std::string listing;      // standard output
  bool ran_out = false;     // an allocation or a write was refused
  size_t spent = 0;         // the bytes allocated and written, all added up, if none was refused
  bool has_output = false;  // the output file is there
  std::string output;       // its bytes
};

// The path that stands for a file name of any run.
std::string sandbox_path(std::string_view name);

void write_sandbox_file(std::string_view name, std::string_view contents);

// `ration` is the number of bytes that the run may allocate and write, all added up. Beyond it an
// allocation fails as if memory were exhausted, and a write as if the disk were full.
sandbox_result run_in_sandbox(std::vector<std::string> arguments, std::string_view output_name,
                              size_t ration);

}  // namespace fuzz
