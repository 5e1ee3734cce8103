// Writes a text file of hexadecimal records in large pieces. A failure is remembered, so a format
// writes all of its lines and asks once.

#pragma once

#include <string>

#include "object-library/core/file.h"

namespace qiv {

inline constexpr std::string_view upper_hex_digits = "0123456789ABCDEF";

// Two upper-case digits for each byte.
void append_hex(std::string& text, Bytes bytes);

class HexWriter {
 public:
  explicit HexWriter(qiv_file& file, std::string_view line_end = "\r\n")
      : file_(file), line_end_(line_end) {}

  void text(std::string_view text) { pending_ += text; }
  void bytes(Bytes bytes);

  // The most significant of its `size` bytes comes first.
  void number(size_t size, uint32_t value);

  // Of the bytes and numbers on this line.
  uint8_t sum() const { return sum_; }

  void end_line();
  [[nodiscard]] bool flush();

 private:
  qiv_file& file_;
  std::string_view line_end_;
  std::string pending_;
  uint8_t sum_ = 0;
  bool ok_ = true;
};

}  // namespace qiv
