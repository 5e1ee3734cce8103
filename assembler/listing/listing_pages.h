// The stream that a listing is printed on, which counts lines and starts each page with a header.
// Lines are collected and written in large blocks, as a listing has as many lines as the source.

#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "assembler/listing/listing_records.h"
#include "utility-library/format.h"

namespace kel {

class ListingPages {
 public:
  // A height of 0 gives no headers at all.
  ListingPages(std::FILE* stream, int height) : stream_(stream), height_(height) {}

  // Prints without counting a line.
  template <typename... Arguments>
  void print(util::Format<Arguments...> format, const Arguments&... arguments) {
    util::format_to(pending_, format, arguments...);
    if (pending_.size() >= pending_limit) flush();
  }

  // Prints the end of a line and counts it. `record` is the statement being listed, if any.
  template <typename... Arguments>
  void listing_printf(const listing_line* record, util::Format<Arguments...> format,
                      const Arguments&... arguments) {
    print(format, arguments...);
    count_line();
    listing_page_header(record);
  }

  // Prints a whole line, as `listing_printf` does.
  void print_line(const listing_line* record, std::string_view text) {
    pending_ += text;
    if (pending_.size() >= pending_limit) flush();
    count_line();
    listing_page_header(record);
  }

  void count_line() { ++lines_on_page_; }

  // Starts a page if one is due.
  void listing_page_header(const listing_line* record);

  void request_page() { eject_pending_ = true; }

  void start_page() {
    request_page();
    listing_page_header(nullptr);
  }

  // Takes the record's title or subtitle, if it has one, for the pages to come.
  void take_title(const listing_line& record);

  // Hands what has been printed to the stream, which must be done before it is closed.
  void flush() {
    std::fwrite(pending_.data(), 1, pending_.size(), stream_);
    pending_.clear();
  }

 private:
  // Text is collected and written in blocks of about this size.
  static constexpr size_t pending_limit = 64 * 1024;

  void take_titles_ahead(const listing_line* record);

  std::FILE* stream_;
  std::string pending_;
  int height_;
  uint32_t page_ = 0;
  int64_t lines_on_page_ = 0;
  bool eject_pending_ = false;
  std::string_view title_;
  std::string_view subtitle_;
};

}  // namespace kel
