// What is remembered for the listing while the source is assembled.

#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "assembler/listing/listed_file.h"

namespace kel {

struct frag;

enum class listing_directive : uint8_t {
  none,
  subtitle,
  title,
  no_list,
  list,
  no_list_next,
  eject
};

// One listed statement.
struct listing_line {
  listing_line* next = nullptr;
  frag* fragment = nullptr;  // the first of those that hold its bytes
  listed_file* file = nullptr;
  listed_file* hll_file = nullptr;  // "hll" is the high-level language that a compiler translated
  uint32_t line = 0;
  uint32_t hll_line = 0;                     // 0 for none
  std::optional<std::string> line_contents;  // for a text that is in no file
  std::vector<std::string> messages;
  listing_directive directive = listing_directive::none;
  std::string directive_arg;
};

struct listing_records {
  std::deque<listing_line> lines;
  std::string input_file_name;
  int paper_height = 60;  // 0 for no pages
  int paper_width = 200;
};

const listing_records& recorded_listing();

}  // namespace kel
