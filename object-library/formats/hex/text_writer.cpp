// Text goes to the file at the end of a line, once enough of it has gathered.

#include "object-library/formats/hex/text_writer.h"

#include "object-library/formats/hex/scanner.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

constexpr size_t batch_size = size_t{1} << 16;

}  // namespace

void append_hex(std::string& text, Bytes bytes) {
  for (const uint8_t byte : bytes) {
    text += upper_hex_digits[byte >> 4];
    text += upper_hex_digits[byte & 0xf];
  }
}

void HexWriter::bytes(Bytes bytes) {
  append_hex(pending_, bytes);
  sum_ += byte_sum(bytes);
}

void HexWriter::number(size_t size, uint32_t value) {
  std::array<uint8_t, sizeof value> field{};
  util::store_big_endian(field.data(), field.size(), value);
  bytes(Bytes{field}.last(size));
}

void HexWriter::end_line() {
  pending_ += line_end_;
  sum_ = 0;
  if (pending_.size() >= batch_size) ok_ = flush();
}

bool HexWriter::flush() {
  ok_ = ok_ && qiv_write_all(file_, util::as_bytes(pending_));
  pending_.clear();
  return ok_;
}

}  // namespace qiv
