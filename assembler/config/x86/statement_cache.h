// Compilers write the same few instructions over and over. One that holds only registers and plain
// numbers always gives the same bytes, so those are kept under its text and it is encoded only
// once.

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "assembler/name_words.h"
#include "utility-library/bytes.h"

namespace kel::x86 {

// The place for one statement, which it shares with others. The last to be stored has it.
class CachedStatement {
 public:
  static CachedStatement& slot_for(std::string_view text);

  // Makes every slot empty. For when a setting changes what a text means.
  static void forget_all() { ++current_generation; }

  bool holds(std::string_view text) const {
    return generation_ == current_generation && equal_by_words(text, {text_.data(), text_size_});
  }
  util::Bytes bytes() const { return {bytes_.data(), byte_count_}; }

  // Does nothing if the text or the bytes are too long.
  void store(std::string_view text, util::Bytes bytes);

 private:
  static inline constinit uint32_t current_generation = 1;

  // Sized so that a slot is one line of the processor's cache.
  uint32_t generation_ = 0;
  uint8_t text_size_ = 0;
  uint8_t byte_count_ = 0;
  std::array<uint8_t, 12> bytes_{};
  std::array<char, 46> text_{};
};

}  // namespace kel::x86
