// The state in which the assembler reads its first statement, for the tests of its modules: an
// output that goes nowhere, the initial symbols and the standard sections. A test program ends by
// returning from its `main`, not as the assembler does, so it runs the assembler's exit handlers
// itself, which remove the temporary file that the output is written to.

#pragma once

#include <cstdlib>

#include "assembler/driver/startup.h"
#include "assembler/output_file.h"
#include "utility-library/process.h"

namespace kel {

inline void start_assembler_for_tests() {
  static const bool cleans_up_at_exit = std::atexit(util::run_exit_handlers) == 0;
  static_cast<void>(cleans_up_at_exit);
  start_modules();
  output_file_create("/dev/null");
  define_initial_symbols({});
  open_standard_sections();
}

}  // namespace kel
