// The buffer holds any field whole, so a field is handed out in place.

#include "object-library/formats/hex/scanner.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "object-library/io/file_io.h"
#include "utility-library/characters.h"

namespace qiv {

// Turns digits into bytes, and serves a file's characters and fields from a movable window of 4096
// bytes. HexBytes drops an odd last digit and stops at its capacity. In HexScanner both next and
// take go through fill, which slides the unread tail to the front and reads on behind it; that is
// why a view from take lasts only until the next read. failed_ keeps a read error apart from a
// plain end of file, and truncated chooses the error to report from it.
HexBytes::HexBytes(std::string_view digits) : size_(std::min(digits.size() / 2, capacity)) {
  for (size_t i = 0; i < size_; ++i) bytes_[i] = hex_byte(digits[2 * i], digits[2 * i + 1]);
}

uint8_t hex_byte(char high, char low) {
  return static_cast<uint8_t>((util::hex_digit_value(high) << 4) + util::hex_digit_value(low));
}

// The sum is cut to its low 8 bits: ff and 02 give 01.
uint8_t byte_sum(Bytes bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0U));
}

std::optional<char> find_non_hex(std::string_view text) {
  for (const char c : text) {
    if (!util::is_hex_digit(c)) return c;
  }
  return std::nullopt;
}

int HexScanner::next() {
  if (!fill(1)) return end_of_file;
  // The buffer holds unsigned bytes, so a byte ff becomes 255 and cannot be mistaken for
  // end_of_file.
  const int c = buffer_[cursor_++];
  if (c == '\n') ++line_;
  return c;
}

int HexScanner::next_after_line_ends() {
  int c = next();
  while (c == '\r' || c == '\n') c = next();
  return c;
}

std::optional<std::string_view> HexScanner::take(size_t count) {
  // `count` may be at most the buffer's size. When the field is incomplete the cursor stays where
  // it was.
  if (!fill(count)) return truncated();
  cursor_ += count;
  return util::as_text(Bytes{buffer_}.subspan(cursor_ - count, count));
}

Failure HexScanner::unexpected(int c, util::FormatText message) const {
  if (c == end_of_file) return truncated();
  const std::string shown = util::is_printable(c) ? util::format("%c", c)
                                                  : util::format("\\%03o", static_cast<uint8_t>(c));
  _qiv_report(message.text, util::format_arguments(file_, line_, shown));
  return fail(qiv_error::bad_value);
}

Failure HexScanner::truncated() const {
  // After a failed read the error is already set and is left as it is.
  return failed_ ? Failure{} : fail(qiv_error::file_truncated);
}

bool HexScanner::fill(size_t count) {
  while (end_ - cursor_ < count) {
    std::memmove(buffer_.data(), buffer_.data() + cursor_, end_ - cursor_);
    // Uses the cursor before the next line resets it. With 6 bytes unread at cursor 4090, the
    // window moves on by 4090 and 6 bytes stay.
    buffer_position_ += cursor_;
    end_ -= std::exchange(cursor_, 0);

    const qiv_file_offset position = buffer_position_ + end_;
    if (file_.member_data != nullptr && position >= file_.member_data->parsed_size) return false;
    const qiv_count read = qiv_seek(file_, static_cast<int64_t>(position))
                               ? qiv_bread(MutableBytes{buffer_}.subspan(end_), file_)
                               : -1;
    // A read that reports file_truncated is an ordinary end, not a failure.
    failed_ = read < 0 && qiv_get_error() != qiv_error::file_truncated;
    if (read <= 0) return false;
    end_ += static_cast<size_t>(read);
  }
  return true;
}

}  // namespace qiv
