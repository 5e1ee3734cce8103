// Numbers the files that a run comes across by name. On the target, names that differ only in
// letter case or in the kind of slash are one file. On the host they may be two, and if they are
// they get two numbers.

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kel {

class DistinctFiles {
 public:
  // The file's number. A new file gets the next, counting from 0.
  size_t add(std::string_view name);

  // By number. Each is the first spelling that leads to a file on disk, or else the first.
  const std::vector<std::string_view>& names() const { return names_; }

 private:
  size_t add_spelling(std::string_view name);

  std::deque<std::string> spellings_;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, size_t> by_spelling_;
  std::unordered_map<uint32_t, std::vector<size_t>> by_hash_;
};

}  // namespace kel
