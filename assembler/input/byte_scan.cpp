// Whether the processor that runs us has the wider vectors is asked of it once.

#include "assembler/input/byte_scan.h"

namespace kel::byte_scan {

#if defined(KEL_HAS_X86_KERNELS)
bool avx2::available() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0;
  }();
  return has;
}
#endif

}  // namespace kel::byte_scan
