// A buffer grows so that its block, with the heap's own header, fills a power of two.

#include "assembler/input/string_buffer.h"

#include <bit>
#include <cstring>

#include "assembler/messages/messages.h"

namespace kel {
namespace {

constexpr uint64_t block_overhead = 9;  // the heap's header and the spare byte
constexpr uint64_t smallest_block = 64;
constexpr uint64_t largest_size = INT32_MAX;

}  // namespace

void string_buffer::reallocate(uint64_t count) {
  const uint64_t needed = length_ + count + block_overhead;
  if (count > largest_size || needed > largest_size) kel_fatal("string buffer overflow");
  const uint64_t block = needed <= smallest_block ? smallest_block : std::bit_ceil(needed + 1);
  capacity_ = block - block_overhead;
  text_ = static_cast<char*>(util::realloc_or_exit(text_, capacity_ + 1));
}

void string_buffer::erase(size_t start, size_t count) {
  if (count == 0) return;
  std::memmove(text_ + start, text_ + start + count, length_ - start - count);
  length_ -= count;
}

}  // namespace kel
