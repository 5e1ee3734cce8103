// A short name held inside its record. A table of such records has no pointers, so the loader has
// nothing to relocate in it.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kel::x86 {

template <size_t Capacity>
class InlineName {
 public:
  constexpr InlineName() = default;
  constexpr InlineName(std::string_view name) { append(name); }
  constexpr InlineName(const char* name) { append(name); }

  constexpr void append(std::string_view text) {
    for (const char c : text) letters_[length_++] = c;
  }
  constexpr std::string_view view() const { return {letters_, length_}; }

 private:
  char letters_[Capacity] = {};
  uint8_t length_ = 0;
};

}  // namespace kel::x86
