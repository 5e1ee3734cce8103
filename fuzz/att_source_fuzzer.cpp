// The whole assembler, from options to object file, on source that starts in AT&T syntax.

#include <cstddef>
#include <cstdint>

#include "fuzz/assembler/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::assemble_input({reinterpret_cast<const char*>(data), size}, {});
  return 0;
}
