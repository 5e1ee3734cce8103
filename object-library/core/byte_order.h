// Integers of fixed width in either byte order, for callers that have checked their bounds. These
// fill the swap slots of the target vectors; parsers use `util::ByteReader`.

#pragma once

#include <optional>

#include "object-library/core/types.h"

namespace qiv {

inline uint32_t qiv_getl16(const uint8_t* at) { return util::load_little_endian(at, 2); }
inline uint32_t qiv_getl24(const uint8_t* at) { return util::load_little_endian(at, 3); }
inline uint32_t qiv_getl32(const uint8_t* at) { return util::load_little_endian(at, 4); }
inline uint64_t qiv_getl64(const uint8_t* at) { return util::load_little_endian(at, 8); }
inline int32_t qiv_getl_signed_16(const uint8_t* at) {
  return static_cast<int16_t>(qiv_getl16(at));
}
inline int32_t qiv_getl_signed_32(const uint8_t* at) {
  return static_cast<int32_t>(qiv_getl32(at));
}
inline int64_t qiv_getl_signed_64(const uint8_t* at) {
  return static_cast<int64_t>(qiv_getl64(at));
}
inline void qiv_putl16(uint32_t value, uint8_t* at) { util::store_little_endian(at, 2, value); }
inline void qiv_putl24(uint32_t value, uint8_t* at) { util::store_little_endian(at, 3, value); }
inline void qiv_putl32(uint32_t value, uint8_t* at) { util::store_little_endian(at, 4, value); }
inline void qiv_putl64(uint64_t value, uint8_t* at) { util::store_little_endian(at, 8, value); }

inline uint32_t qiv_getb16(const uint8_t* at) { return util::load_big_endian(at, 2); }
inline uint32_t qiv_getb24(const uint8_t* at) { return util::load_big_endian(at, 3); }
inline uint32_t qiv_getb32(const uint8_t* at) { return util::load_big_endian(at, 4); }
inline uint64_t qiv_getb64(const uint8_t* at) { return util::load_big_endian(at, 8); }
inline int32_t qiv_getb_signed_16(const uint8_t* at) {
  return static_cast<int16_t>(qiv_getb16(at));
}
inline int32_t qiv_getb_signed_32(const uint8_t* at) {
  return static_cast<int32_t>(qiv_getb32(at));
}
inline int64_t qiv_getb_signed_64(const uint8_t* at) {
  return static_cast<int64_t>(qiv_getb64(at));
}
inline void qiv_putb16(uint32_t value, uint8_t* at) { util::store_big_endian(at, 2, value); }
inline void qiv_putb24(uint32_t value, uint8_t* at) { util::store_big_endian(at, 3, value); }
inline void qiv_putb32(uint32_t value, uint8_t* at) { util::store_big_endian(at, 4, value); }
inline void qiv_putb64(uint64_t value, uint8_t* at) { util::store_big_endian(at, 8, value); }

// `bits` is a multiple of 8, and at most 64.
uint64_t qiv_get_bits(const uint8_t* at, uint32_t bits, bool big_endian);
void qiv_put_bits(uint64_t value, uint8_t* at, uint32_t bits, bool big_endian);

struct qiv_leb128 {
  qiv_vma value;  // bits beyond the 32nd are dropped
  size_t length;
};

// A number that `bytes` cut short gives what was gathered.
qiv_leb128 _qiv_safe_read_leb128(Bytes bytes, bool is_signed);
inline qiv_leb128 _qiv_read_unsigned_leb128(Bytes bytes) {
  return _qiv_safe_read_leb128(bytes, false);
}
inline qiv_leb128 _qiv_read_signed_leb128(Bytes bytes) {
  return _qiv_safe_read_leb128(bytes, true);
}

// The number of bytes written, or nothing when they do not fit.
std::optional<size_t> _qiv_write_unsigned_leb128(MutableBytes room, qiv_vma value);

// The smallest power p with 2^p >= value.
uint32_t qiv_log2(qiv_vma value);

}  // namespace qiv
