// The growable buffer in which source text is collected. The text is counted and may hold any byte.
// One byte beyond the capacity is always there, for a NUL or a sentinel. Unlike a standard string
// it can be written before it is lengthened, and text of 2 GiB is a fatal error and not a crash.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "utility-library/memory.h"

namespace kel {

class string_buffer {
 public:
  constexpr string_buffer() = default;
  explicit string_buffer(std::string_view text) { append(text); }
  ~string_buffer() { std::free(text_); }

  string_buffer(string_buffer&& other) noexcept { *this = std::move(other); }
  string_buffer& operator=(string_buffer&& other) noexcept {
    std::swap(text_, other.text_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }

  char* begin() { return text_; }
  char* end() { return text_ + length_; }
  size_t size() const { return length_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {text_, length_}; }

  // Makes room for `count` more bytes. The text may move.
  void grow(uint64_t count) {
    if (text_ == nullptr || count > capacity_ - length_) reallocate(count);
  }

  // Shortens the text, or takes in bytes that were written behind it.
  void set_size(size_t length) { length_ = length; }

  void append(char c) {
    grow(1);
    text_[length_++] = c;
  }

  void append(std::string_view text) {
    grow(text.size());
    length_ += text.copy(end(), text.size());
  }

  void erase(size_t start, size_t count);

  // Writes a NUL behind the text, without counting it.
  char* terminate() {
    grow(0);
    *end() = '\0';
    return text_;
  }

 private:
  void reallocate(uint64_t count);

  char* text_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

}  // namespace kel
