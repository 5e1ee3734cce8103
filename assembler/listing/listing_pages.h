// The stream that a listing is printed on, which counts lines and starts each page with a header.
// Lines are collected and written in large blocks, as a listing has as many lines as the source.

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "assembler/listing/listing_records.h"
#include "utility-library/format.h"

namespace kel {

class ListingPages {
 public:
  // A height of 0 gives no headers at all.
  ListingPages(std::FILE* stream, int height)
      : stream_(stream), height_(height), lines_left_(height != 0 ? height : no_header_due) {}

  // Prints without counting a line.
  template <typename... Arguments>
  void print(util::Format<Arguments...> format, const Arguments&... arguments) {
    formatted_.clear();
    util::format_to(formatted_, format, arguments...);
    std::copy(formatted_.begin(), formatted_.end(), room(formatted_.size()));
    used_ += formatted_.size();
  }

  // Prints the end of a line and counts it. `record` is the statement being listed, if any.
  template <typename... Arguments>
  void listing_printf(const listing_line* record, util::Format<Arguments...> format,
                      const Arguments&... arguments) {
    print(format, arguments...);
    count_line();
    listing_page_header(record);
  }

  // For a line that is written in place, as `listing_printf` would print it: `room` gives space
  // for at least `most` characters, and `end_line` takes those up to `end`.
  char* room(size_t most) {
    if (used_ >= pending_limit || pending_.size() < used_ + most) [[unlikely]]
      make_room(most);
    return pending_.data() + used_;
  }
  void end_line(const listing_line* record, const char* end) {
    used_ = static_cast<size_t>(end - pending_.data());
    count_line();
    listing_page_header(record);
  }

  void count_line() { --lines_left_; }

  // Starts a page if one is due.
  void listing_page_header(const listing_line* record) {
    if (lines_left_ <= 0) start_page_now(record);
  }

  // Without pages, none is ever due.
  void request_page() {
    if (height_ != 0) lines_left_ = 0;
  }

  void start_page() {
    request_page();
    listing_page_header(nullptr);
  }

  // Takes the record's title or subtitle, if it has one, for the pages to come.
  void take_title(const listing_line& record);

  // Hands what has been printed to the stream, which must be done before it is closed.
  void flush() {
    std::fwrite(pending_.data(), 1, used_, stream_);
    used_ = 0;
  }

 private:
  // Writes a full block, and grows the room for text when it is short.
  void make_room(size_t most);
  void start_page_now(const listing_line* record);
  // Text is collected and written in blocks of about this size.
  static constexpr size_t pending_limit = 64 * 1024;

  void take_titles_ahead(const listing_line* record);

  std::FILE* stream_;
  std::string pending_;  // of which the first `used_` characters are printed and not yet written
  size_t used_ = 0;
  std::string formatted_;
  int height_;
  uint32_t page_ = 0;
  // Before the next page is due. It is due at once when one is asked for.
  int64_t lines_left_;
  static constexpr int64_t no_header_due = INT64_MAX;
  std::string_view title_;
  std::string_view subtitle_;
};

}  // namespace kel
