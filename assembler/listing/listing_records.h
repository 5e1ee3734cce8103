// What is remembered for the listing while the source is assembled.

#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/listing/listed_file.h"
#include "assembler/values.h"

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

// What few statements have, kept apart so that the record of every other stays small.
struct listing_extras {
  std::optional<std::string> line_contents;  // for a text that is in no file
  std::vector<std::string> messages;
  std::string directive_arg;
};

// One listed statement. Its bytes begin at `offset` in `fragment` and end where those of the next
// record to begin in the same chain of frags begin, or, if that is in a later frag, at the first
// frag behind `fragment` that was not made for this record.
// A source has a record for each line, so the fields are ordered to leave no gaps.
struct listing_line {
  listing_line* next = nullptr;
  frag* fragment = nullptr;  // current when the record was made; null when it lists no bytes
  listing_line* next_in_chain = nullptr;
  std::unique_ptr<listing_extras> extras;
  kel_value offset = 0;
  uint32_t file = 0;  // the number of its `listed_file`
  uint32_t line = 0;
  uint32_t hll_file = no_file;  // "hll" is the high-level language that a compiler translated
  uint32_t hll_line = 0;        // 0 for none
  listing_directive directive = listing_directive::none;

  static constexpr uint32_t no_file = UINT32_MAX;

  listed_file& source() const { return listed_file_numbered(file); }
  listed_file* high_level_source() const {
    return hll_file != no_file ? &listed_file_numbered(hll_file) : nullptr;
  }

  const std::optional<std::string>& line_contents() const {
    return extras != nullptr ? extras->line_contents : no_extras.line_contents;
  }
  std::span<const std::string> messages() const {
    return extras != nullptr ? extras->messages : no_extras.messages;
  }
  std::string_view directive_arg() const {
    return extras != nullptr ? extras->directive_arg : no_extras.directive_arg;
  }

  listing_extras& extras_to_fill() {
    if (extras == nullptr) extras = std::make_unique<listing_extras>();
    return *extras;
  }

 private:
  static inline const listing_extras no_extras;
};

struct listing_records {
  std::deque<listing_line> lines;
  std::string input_file_name;
  int paper_height = 60;  // 0 for no pages
  int paper_width = 200;
};

const listing_records& recorded_listing();

}  // namespace kel
