// Fields whose width is known only at run time, and LEB128 numbers.

#include "object-library/core/byte_order.h"

#include <bit>

#include "object-library/core/error.h"
#include "utility-library/byte_reader.h"

namespace qiv {
namespace {

// Any other width is a caller's error and ends the program.
size_t whole_bytes(uint32_t bits) {
  if (bits % 8 != 0 || bits > 64) _qiv_abort();
  return bits / 8;
}

}  // namespace

uint64_t qiv_get_bits(const uint8_t* at, uint32_t bits, bool big_endian) {
  return (big_endian ? util::load_big_endian : util::load_little_endian)(at, whole_bytes(bits));
}

void qiv_put_bits(uint64_t value, uint8_t* at, uint32_t bits, bool big_endian) {
  (big_endian ? util::store_big_endian : util::store_little_endian)(at, whole_bytes(bits), value);
}

// The length is where the reader stopped.
qiv_leb128 _qiv_safe_read_leb128(Bytes bytes, bool is_signed) {
  util::ByteReader in{bytes};
  const auto value =
      is_signed ? static_cast<qiv_vma>(in.sleb128()) : static_cast<qiv_vma>(in.uleb128());
  return {value, in.position()};
}

std::optional<size_t> _qiv_write_unsigned_leb128(MutableBytes room, qiv_vma value) {
  constexpr uint8_t more_bytes = 0x80;
  for (size_t i = 0; i < room.size(); ++i, value >>= 7) {
    // The cast keeps the low seven bits and the marker. 300 gives 0xAC, then 2 is left and ends
    // the number, so two bytes are written. If the room runs out, it has already been filled.
    room[i] = static_cast<uint8_t>(value < more_bytes ? value : value | more_bytes);
    if (value < more_bytes) return i + 1;
  }
  return std::nullopt;
}

// Subtracting 1 keeps exact powers from rounding up: 8 gives 3 and 9 gives 4. 0 is handled apart,
// as it would wrap.
uint32_t qiv_log2(qiv_vma value) { return value <= 1 ? 0 : std::bit_width(value - 1); }

}  // namespace qiv
