// The counterpart of ByteReader: fills a buffer of known size, field by field. A write that does
// not fit stores nothing and fails the writer for good. Integers are little-endian unless their
// name says otherwise.

#pragma once

#include <cstring>

#include "utility-library/bytes.h"

namespace util {

class ByteWriter {
 public:
  explicit ByteWriter(MutableBytes bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  size_t position() const { return position_; }
  size_t remaining() const { return bytes_.size() - position_; }
  Bytes written() const { return bytes_.first(position_); }

  void seek(uint64_t position) {
    if (!ok_ || position > bytes_.size()) return fail();
    position_ = position;
  }

  // Passes over the next `count` bytes, and returns them for the caller to fill.
  MutableBytes skip(uint64_t count) {
    if (count > remaining()) {
      fail();
      return {};
    }
    position_ += count;
    return bytes_.subspan(position_ - count, count);
  }

  // A second writer of the same bytes, standing at `position`.
  ByteWriter at(uint64_t position) const {
    ByteWriter other{bytes_};
    other.seek(position);
    return other;
  }

  void little_endian(size_t size, uint64_t value) {
    if (const MutableBytes field = skip(size); ok_) store_little_endian(field.data(), size, value);
  }

  void big_endian(size_t size, uint64_t value) {
    if (const MutableBytes field = skip(size); ok_) store_big_endian(field.data(), size, value);
  }

  void u8(uint8_t value) { little_endian(1, value); }
  void u16(uint16_t value) { little_endian(2, value); }
  void u32(uint32_t value) { little_endian(4, value); }
  void u64(uint64_t value) { little_endian(8, value); }
  void u32_big_endian(uint32_t value) { big_endian(4, value); }

  void bytes(Bytes source) {
    const MutableBytes field = skip(source.size());
    if (!field.empty()) std::memcpy(field.data(), source.data(), field.size());
  }

  void fill(uint64_t count, uint8_t byte = 0) {
    const MutableBytes field = skip(count);
    if (!field.empty()) std::memset(field.data(), byte, field.size());
  }

  void text(std::string_view source) { bytes(as_bytes(source)); }

  void c_string(std::string_view source) {
    text(source);
    u8(0);
  }

  // A text field of `size` bytes: a longer text is cut, a shorter one padded.
  void padded_string(std::string_view source, size_t size, char pad = '\0') {
    source = source.substr(0, size);
    text(source);
    fill(size - source.size(), static_cast<uint8_t>(pad));
  }

 private:
  void fail() {
    ok_ = false;
    position_ = bytes_.size();
  }

  MutableBytes bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace util
