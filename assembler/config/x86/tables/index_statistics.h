// How much an index of names has been used, for --statistics.

#pragma once

#include <cstdint>

namespace kel::x86 {

struct index_statistics {
  uint32_t searches = 0;
  uint32_t collisions = 0;  // probes after the first
  uint32_t elements = 0;
  uint32_t size = 0;
};

}  // namespace kel::x86
