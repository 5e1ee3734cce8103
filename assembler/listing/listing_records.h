// What is remembered for the listing while the source is assembled.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/fragments/frag_position.h"
#include "assembler/listing/listed_file.h"
#include "assembler/values.h"

namespace kel {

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

// One listed statement. Its bytes begin at `start` and end where those of the next record to begin
// in the same chain of frags begin, or, if that is in a later frag, at the first frag behind that
// of `start` that was not made for this record.
// A source has a record for each line, so the fields are ordered to leave no gaps.
struct listing_line {
  listing_line* next = nullptr;
  listing_line* next_in_chain = nullptr;
  std::unique_ptr<listing_extras> extras;
  // Its frag was current when the record was made; null when it lists no bytes. The number behind
  // it lies in its padding, so that a record takes no more room than a frag and an offset would.
  [[no_unique_address]] frag_position start;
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

// The records in the order they were made. They are made in blocks of many, which never move, so
// that a record is neither allocated on its own nor moved.
class listing_line_store {
 public:
  listing_line& emplace_back() {
    if (used_ == block_records) {
      blocks_.push_back(std::make_unique<listing_line[]>(block_records));
      used_ = 0;
    }
    return blocks_.back()[used_++];
  }

  bool empty() const { return blocks_.empty(); }
  size_t size() const { return empty() ? 0 : (blocks_.size() - 1) * block_records + used_; }
  const listing_line& front() const { return blocks_.front()[0]; }
  listing_line& back() { return blocks_.back()[used_ - 1]; }
  const listing_line& back() const { return blocks_.back()[used_ - 1]; }
  template <typename Visit>
  void for_each(Visit visit) {
    for (size_t block = 0; block < blocks_.size(); ++block) {
      const size_t count = block + 1 == blocks_.size() ? used_ : block_records;
      for (size_t index = 0; index < count; ++index) visit(blocks_[block][index]);
    }
  }

  // The record before the last; there must be one.
  listing_line& before_back() {
    return used_ >= 2 ? blocks_.back()[used_ - 2] : blocks_.end()[-2][block_records - 1];
  }
  const listing_line& before_back() const {
    return used_ >= 2 ? blocks_.back()[used_ - 2] : blocks_.end()[-2][block_records - 1];
  }

 private:
  static constexpr size_t block_records = 1024;

  std::vector<std::unique_ptr<listing_line[]>> blocks_;
  size_t used_ = block_records;  // in the last block
};

struct listing_records {
  listing_line_store lines;
  std::string input_file_name;
  int paper_height = 60;  // 0 for no pages
  int paper_width = 200;
};

const listing_records& recorded_listing();

// Before the padding that ends the current chain, so that the padding is listed with the last
// statement that put anything into the chain, however the chain was left.
void listing_end_chain();

}  // namespace kel
