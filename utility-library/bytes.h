// Runs of bytes, and the integers stored in them. No result depends on the host's byte order.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace util {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

inline Bytes as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The text of a field that ends at its first NUL, or fills the field.
inline std::string_view text_before_nul(Bytes field) {
  const std::string_view text = as_text(field);
  return text.substr(0, text.find('\0'));
}

// In these four, `size` is at most 8.
constexpr uint64_t load_little_endian(const uint8_t* at, size_t size) {
  uint64_t value = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < size; ++i) value |= uint64_t{at[i]} << (8 * i);
  return value;
}

constexpr uint64_t load_big_endian(const uint8_t* at, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = value << 8 | at[i];
  return value;
}

constexpr void store_little_endian(uint8_t* at, size_t size, uint64_t value) {
#pragma GCC unroll 8
  for (size_t i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr void store_big_endian(uint8_t* at, size_t size, uint64_t value) {
  for (size_t i = 0; i < size; ++i) at[size - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
}

// Whether `count` bytes at `offset` lie within `size` bytes. No sum is formed, so none can wrap.
constexpr bool range_fits(uint64_t offset, uint64_t count, uint64_t size) {
  return offset <= size && count <= size - offset;
}

// Rounds up to a multiple of `alignment`, a power of two.
constexpr uint64_t align_up(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace util
