// The hash functions offered with `hash_table`. They decide the order in which a table is walked,
// and output can depend on that order, so they never change.

#pragma once

#include <cstdint>
#include <string_view>

#include "utility-library/bytes.h"

namespace util {

// The sizes that tables grow through: the largest prime below each power of two.
inline constexpr uint32_t hash_table_primes[] = {
    7,         13,        31,        61,         127,        251,       509,      1021,
    2039,      4093,      8191,      16381,      32749,      65521,     131071,   262139,
    524287,    1048573,   2097143,   4194301,    8388593,    16777213,  33554393, 67108859,
    134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291};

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
