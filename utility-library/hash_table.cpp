// The sizes of hash tables, and their slot arrays.

#include "utility-library/hash_table.h"

#include <cstring>

#include "utility-library/format.h"

namespace util {
namespace {

// With this multiplier, the low 64 bits of its product with a value are the fraction
// value / divisor, from which one more product recovers the remainder.
constexpr uint64_t reciprocal_of(uint32_t divisor) { return UINT64_MAX / divisor + 1; }

}  // namespace

hash_table_prime hash_table_prime_for(uint64_t wanted) {
  for (const uint32_t prime : hash_table_primes) {
    if (prime >= wanted) return {prime, reciprocal_of(prime), reciprocal_of(prime - 2)};
  }
  print(stderr, "Cannot find prime bigger than %llu\n", wanted);
  std::abort();
}

void* hash_table_allocate_slots(ChunkAllocator& allocator, uint32_t count) {
  const size_t size = count * sizeof(void*);
  void* slots = allocator.allocate(size);
  return slots != nullptr ? std::memset(slots, 0, size) : nullptr;
}

}  // namespace util
