// Bob Jenkins's 1996 hash: three words of state take in twelve bytes at a time and are mixed.

#include "utility-library/hash_functions.h"

#include <algorithm>
#include <array>

namespace util {
namespace {

constexpr uint32_t golden_ratio = 0x9e3779b9;

void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  constexpr int shifts[3][3] = {{13, 8, 13}, {12, 16, 5}, {3, 10, 15}};
  for (const auto& shift : shifts) {
    a = (a - b - c) ^ (c >> shift[0]);
    b = (b - c - a) ^ (a << shift[1]);
    c = (c - a - b) ^ (b >> shift[2]);
  }
}

uint32_t word_at(const uint8_t* at) { return static_cast<uint32_t>(load_little_endian(at, 4)); }

}  // namespace

uint32_t hash_bytes_iterative(Bytes bytes, uint32_t previous) {
  constexpr size_t block_size = 12;
  const auto length = static_cast<uint32_t>(bytes.size());
  uint32_t a = golden_ratio;
  uint32_t b = golden_ratio;
  uint32_t c = previous;
  for (; bytes.size() >= block_size; bytes = bytes.subspan(block_size)) {
    a += word_at(&bytes[0]);
    b += word_at(&bytes[4]);
    c += word_at(&bytes[8]);
    mix(a, b, c);
  }

  // In the last block, the low byte of `c` is kept for the length.
  std::array<uint8_t, block_size> last{};
  std::copy(bytes.begin(), bytes.end(), last.begin());
  a += word_at(&last[0]);
  b += word_at(&last[4]);
  c += (word_at(&last[8]) << 8) + length;
  mix(a, b, c);
  return c;
}

uint32_t hash_table_pointer_hash(const void* pointer) {
  constexpr uint32_t seed = 0x42135234;
  const auto address = reinterpret_cast<intptr_t>(pointer);
  uint32_t a = golden_ratio + static_cast<uint32_t>(address >> 16);
  uint32_t b = golden_ratio + static_cast<uint16_t>(address);
  uint32_t c = seed;
  mix(a, b, c);
  return c;
}

}  // namespace util
