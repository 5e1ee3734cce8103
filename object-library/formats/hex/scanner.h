// Reads a text file of hexadecimal records, a character or a field at a time, through a buffer. The
// end of an archive member is the end of the file.

#pragma once

#include <array>
#include <string>

#include "object-library/core/file.h"

namespace qiv {

// The bytes that pairs of digits stand for. A count is one byte, so no record has more than fit.
class HexBytes {
 public:
  static constexpr size_t capacity = 256;

  // The digits are not checked.
  explicit HexBytes(std::string_view digits);

  Bytes bytes() const { return Bytes{bytes_}.first(size_); }

 private:
  std::array<uint8_t, capacity> bytes_;
  size_t size_;
};

uint8_t hex_byte(char high, char low);
uint8_t byte_sum(Bytes bytes);

// The first character that is no hexadecimal digit.
std::optional<char> find_non_hex(std::string_view text);

class HexScanner {
 public:
  static constexpr int end_of_file = -1;

  explicit HexScanner(qiv_file& file, qiv_file_offset position = 0)
      : file_(file), buffer_position_(position) {}

  // Counts the lines that it passes.
  int next();
  int next_after_line_ends();

  // Valid until the next read. The end of the file is `file_truncated`.
  std::optional<std::string_view> take(size_t count);

  // Of the character that was read last.
  qiv_file_offset position() const { return buffer_position_ + cursor_ - 1; }
  uint32_t line() const { return line_; }

  // Whether what passed for the end of the file was a failure to read it.
  bool failed() const { return failed_; }

  // Fails because of `c`. The message takes the file, the line and the character as a text.
  Failure unexpected(int c, util::FormatText message) const;

 private:
  bool fill(size_t count);
  Failure truncated() const;

  qiv_file& file_;
  std::array<uint8_t, 4096> buffer_;
  qiv_file_offset buffer_position_;
  size_t cursor_ = 0;
  size_t end_ = 0;
  uint32_t line_ = 1;
  bool failed_ = false;
};

}  // namespace qiv
