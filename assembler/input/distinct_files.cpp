// The disk is asked only about a new spelling of a known name, which is rare.

#include "assembler/input/distinct_files.h"

#include <sys/stat.h>

#include <optional>

#include "utility-library/file_names.h"

namespace kel {

namespace {

using file_identity = std::pair<dev_t, ino_t>;

std::optional<file_identity> identity_of(std::string_view name) {
  struct stat status {};
  if (stat(std::string{name}.c_str(), &status) != 0) return std::nullopt;
  return file_identity{status.st_dev, status.st_ino};
}

}  // namespace

size_t DistinctFiles::add(std::string_view name) {
  if (const auto known = by_spelling_.find(name); known != by_spelling_.end()) return known->second;
  // The deque never moves its strings as it grows, so the views kept in `names_` and as keys of
  // `by_spelling_` stay valid.
  const std::string_view spelling = spellings_.emplace_back(name);
  return by_spelling_[spelling] = add_spelling(spelling);
}

size_t DistinctFiles::add_spelling(std::string_view name) {
  std::vector<size_t>& candidates = by_hash_[util::file_name_hash(name)];
  for (const size_t number : candidates) {
    if (!util::file_name_equal(names_[number], name)) continue;
    const std::optional<file_identity> known = identity_of(names_[number]);
    const std::optional<file_identity> added = identity_of(name);
    // Only two files that both exist and differ in device or inode are kept apart; if either
    // lookup fails, the names share a number.
    if (known && added && *known != *added) continue;
    // If "A.inc" got number 0 but is not on disk, and "a.inc" is, number 0 stays and its name
    // becomes "a.inc".
    if (added && !known) names_[number] = name;
    return number;
  }
  // Taken before `names_` grows, its size is the new name's index.
  candidates.push_back(names_.size());
  names_.push_back(name);
  return candidates.back();
}

}  // namespace kel
