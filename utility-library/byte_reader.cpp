// The reads of ByteReader whose length is found in the bytes themselves.

#include "utility-library/byte_reader.h"

namespace util {

std::string_view ByteReader::c_string() {
  const std::string_view text = text_before_nul(rest());
  skip(text.size() + 1);
  return ok_ ? text : std::string_view{};
}

uint64_t ByteReader::leb128(bool is_signed) {
  constexpr uint8_t more_bytes = 0x80;
  constexpr uint8_t sign_bit = 0x40;
  constexpr unsigned width = 64;

  uint64_t value = 0;
  unsigned shift = 0;
  uint8_t byte = more_bytes;
  while ((byte & more_bytes) != 0) {
    if (at_end()) {
      fail();
      break;
    }
    byte = u8();
    if (shift >= width) continue;
    value |= static_cast<uint64_t>(byte & ~more_bytes) << shift;
    shift += 7;
  }
  if (is_signed && shift < width && (byte & sign_bit) != 0) value |= ~uint64_t{0} << shift;
  return value;
}

}  // namespace util
