// Hashes and compares names a word at a time. Most fit one or two words, for which that is several
// times cheaper than a loop over the characters or a call. Words are in the host's byte order, so
// no output may depend on the order of a table that uses this hash.

#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kel {

inline constexpr size_t name_word_size = sizeof(uint64_t);

template <typename Word>
uint64_t word_at(std::string_view name, size_t offset) {
  Word word = 0;
  std::memcpy(&word, name.data() + offset, sizeof word);
  return word;
}

// The last characters, as many as a word holds. The pieces of a shorter name overlap.
inline uint64_t last_word(std::string_view name) {
  const size_t size = name.size();
  if (size >= name_word_size) return word_at<uint64_t>(name, size - name_word_size);
  if (size >= sizeof(uint32_t)) {
    return word_at<uint32_t>(name, 0) << 32 | word_at<uint32_t>(name, size - sizeof(uint32_t));
  }
  if (size == 0) return 0;
  return word_at<uint8_t>(name, 0) << 16 | word_at<uint8_t>(name, size / 2) << 8 |
         word_at<uint8_t>(name, size - 1);
}

inline uint32_t hash_by_words(std::string_view name) {
  const auto mix = [](uint64_t hash, uint64_t word) {
    constexpr uint64_t golden_ratio = 0x9e3779b97f4a7c15;
    return (hash >> 32 ^ hash ^ word) * golden_ratio;
  };
  uint64_t hash = 0;
  for (size_t at = 0; at + name_word_size < name.size(); at += name_word_size) {
    hash = mix(hash, word_at<uint64_t>(name, at));
  }
  return static_cast<uint32_t>(mix(hash, last_word(name)) >> 32);
}

inline bool equal_by_words(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  b = {b.data(), a.size()};  // so that the compiler chooses the pieces once for both
  for (size_t at = 0; at + name_word_size < a.size(); at += name_word_size) {
    if (word_at<uint64_t>(a, at) != word_at<uint64_t>(b, at)) return false;
  }
  return last_word(a) == last_word(b);
}

// Copies a name and puts a NUL behind it. Most names take two word moves, which need no call.
inline void copy_by_words(char* to, std::string_view name) {
  const size_t size = name.size();
  const auto put_pair = [&]<typename Word>(Word) {
    const Word first = static_cast<Word>(word_at<Word>(name, 0));
    const Word last = static_cast<Word>(word_at<Word>(name, size - sizeof(Word)));
    std::memcpy(to, &first, sizeof first);
    std::memcpy(to + size - sizeof last, &last, sizeof last);
  };
  if (size >= name_word_size && size <= 2 * name_word_size) {
    put_pair(uint64_t{});
  } else if (size >= sizeof(uint32_t) && size < name_word_size) {
    put_pair(uint32_t{});
  } else {
    std::memcpy(to, name.data(), size);
  }
  to[size] = '\0';
}

}  // namespace kel
