// The one way to take apart bytes that came from a file. A read past the end gives zero and fails
// the reader for good, so a parser reads a whole record and then asks `ok()` once. Integers are
// little-endian unless their name says otherwise.

#pragma once

#include "utility-library/bytes.h"

namespace util {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(Bytes bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  bool at_end() const { return position_ == bytes_.size(); }
  size_t position() const { return position_; }
  size_t size() const { return bytes_.size(); }
  size_t remaining() const { return bytes_.size() - position_; }
  Bytes rest() const { return bytes_.subspan(position_); }

  // A failed reader stands at its end, so a loop that runs until `at_end()` stops.
  void fail() {
    ok_ = false;
    position_ = bytes_.size();
  }

  void seek(uint64_t position) {
    if (!ok_ || position > bytes_.size()) return fail();
    position_ = position;
  }

  void skip(uint64_t count) { bytes(count); }

  Bytes bytes(uint64_t count) {
    if (count > remaining()) {
      fail();
      return {};
    }
    position_ += count;
    return bytes_.subspan(position_ - count, count);
  }

  // A reader of the next `count` bytes. When there are fewer, both readers fail.
  ByteReader take(uint64_t count) {
    ByteReader part{bytes(count)};
    part.ok_ = ok_;
    return part;
  }

  // A second reader of the same bytes, standing at `position`.
  ByteReader at(uint64_t position) const {
    ByteReader other{bytes_};
    other.seek(position);
    return other;
  }

  uint64_t little_endian(size_t size) {
    const Bytes field = integer_field(size);
    return field.empty() ? 0 : load_little_endian(field.data(), size);
  }

  uint64_t big_endian(size_t size) {
    const Bytes field = integer_field(size);
    return field.empty() ? 0 : load_big_endian(field.data(), size);
  }

  uint8_t u8() { return static_cast<uint8_t>(little_endian(1)); }
  uint16_t u16() { return static_cast<uint16_t>(little_endian(2)); }
  uint32_t u32() { return static_cast<uint32_t>(little_endian(4)); }
  uint64_t u64() { return little_endian(8); }
  int8_t s8() { return static_cast<int8_t>(u8()); }
  int16_t s16() { return static_cast<int16_t>(u16()); }
  int32_t s32() { return static_cast<int32_t>(u32()); }
  uint32_t u32_big_endian() { return static_cast<uint32_t>(big_endian(4)); }

  // Bits beyond the 64th are dropped. An unfinished number fails and gives the bits read so far.
  uint64_t uleb128() { return leb128(false); }
  int64_t sleb128() { return static_cast<int64_t>(leb128(true)); }

  // The text before the next NUL, which is read too and must be there.
  std::string_view c_string();

  // A text field of `size` bytes, padded with NULs.
  std::string_view padded_string(size_t size) { return text_before_nul(bytes(size)); }

 private:
  Bytes integer_field(size_t size) {
    if (size > sizeof(uint64_t)) fail();
    return bytes(size);
  }

  uint64_t leb128(bool is_signed);

  Bytes bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace util
