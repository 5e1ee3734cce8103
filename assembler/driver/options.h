// Turns the command line into `settings` and a list of work.

#pragma once

#include <string_view>
#include <vector>

#include "assembler/values.h"
#include "utility-library/arguments.h"

namespace kel {

struct defsym_entry {
  std::string_view name;
  kel_value value;
};

// Both lists are in the order of the command line.
struct command_line {
  std::vector<const char*> input_files;  // never empty; the empty name is standard input
  std::vector<defsym_entry> defsym_list;
};

// The result and the settings point into the arguments. A bad option ends the process, and so does
// one that only asks for information.
command_line parse_options(util::ArgumentVector& arguments);

}  // namespace kel
