// The hash functions offered with `hash_table`. They decide the order in which a table is walked,
// and output can depend on that order, so they never change.

#pragma once

#include <cstdint>
#include <string_view>

#include "utility-library/bytes.h"

namespace util {

// One step of `hash_string`, for a scanner that hashes a name while it reads it.
constexpr uint32_t hash_string_step(uint32_t hash, char c) {
  return hash * 67 + static_cast<uint8_t>(c) - 113;
}

constexpr uint32_t hash_string(std::string_view text) {
  uint32_t hash = 0;
  for (const char c : text) hash = hash_string_step(hash, c);
  return hash;
}

// Bob Jenkins's 1996 hash. `previous` chains one block to the next.
uint32_t hash_bytes_iterative(Bytes bytes, uint32_t previous);

uint32_t hash_table_pointer_hash(const void* pointer);
constexpr bool hash_table_pointer_equal(const void* a, const void* b) { return a == b; }

}  // namespace util
