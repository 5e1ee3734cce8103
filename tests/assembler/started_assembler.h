// The state in which the assembler reads its first statement, for the tests of its modules: an
// output that goes nowhere, the initial symbols and the standard sections.

#pragma once

#include "assembler/driver/startup.h"
#include "assembler/output_file.h"

namespace kel {

inline void start_assembler_for_tests() {
  start_modules();
  output_file_create("/dev/null");
  define_initial_symbols({});
  open_standard_sections();
}

}  // namespace kel
