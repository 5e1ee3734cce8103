// A title is usually set just behind the top of the page that it is meant for, so the header looks
// a few statements ahead.

#include "assembler/listing/listing_pages.h"

#include <array>
#include <string>
#include <string_view>

namespace kel {

// A listing has a page for every few dozen lines, so the header is put together by hand.
void ListingPages::start_page_now(const listing_line* record) {
  take_titles_ahead(record);
  const std::string_view file_name = recorded_listing().input_file_name;
  const std::string page = std::to_string(++page_);
  const std::string_view parts[] = {page_ > 1 ? "\f" : "",
                                    "KEL LISTING ",
                                    file_name,
                                    " \t\t\tpage ",
                                    page,
                                    "\n",
                                    title_,
                                    "\n",
                                    subtitle_,
                                    "\n"};
  size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  char* out = room(size);
  for (const std::string_view part : parts) out = std::copy(part.begin(), part.end(), out);
  used_ += size;

  constexpr int header_lines = 3;
  lines_left_ = height_ - header_lines;
}

void ListingPages::make_room(size_t most) {
  if (used_ >= pending_limit) flush();
  if (pending_.size() < used_ + most) pending_.resize(used_ + most + pending_limit);
}

void ListingPages::take_title(const listing_line& record) {
  if (record.directive == listing_directive::title) title_ = record.directive_arg();
  if (record.directive == listing_directive::subtitle) subtitle_ = record.directive_arg();
}

// They are taken from the last to the first, so that the first of each kind stays.
void ListingPages::take_titles_ahead(const listing_line* record) {
  std::array<const listing_line*, 10> ahead{};
  size_t count = 0;
  for (; record != nullptr && count < ahead.size(); record = record->next) ahead[count++] = record;
  while (count != 0) take_title(*ahead[--count]);
}

}  // namespace kel
