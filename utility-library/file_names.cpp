// Names are compared and hashed through one mapping of their bytes, so the two always agree.

#include "utility-library/file_names.h"

#include <unistd.h>

#include <cstdlib>

#include "utility-library/characters.h"
#include "utility-library/hash_functions.h"
#include "utility-library/memory.h"

namespace util {
namespace {

// The end of a name counts as a NUL, which sorts lowest.
int folded_at(std::string_view name, size_t i, char slash) {
  if (i >= name.size()) return 0;
  return static_cast<uint8_t>(is_directory_separator(name[i]) ? slash : to_lower(name[i]));
}

std::string_view after_last(std::string_view path, std::string_view separators) {
  const size_t last = path.find_last_of(separators);
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

}  // namespace

bool has_drive_letter(std::string_view path) {
  return path.size() >= 2 && is_letter(path[0]) && path[1] == ':';
}

bool is_absolute_path(std::string_view path) {
  return (!path.empty() && is_directory_separator(path[0])) || has_drive_letter(path);
}

int file_name_compare(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    const int difference = folded_at(a, i, '\\') - folded_at(b, i, '\\');
    if (difference != 0) return difference;
  }
  return 0;
}

int file_name_compare_n(std::string_view a, std::string_view b, size_t count) {
  return file_name_compare(a.substr(0, count), b.substr(0, count));
}

bool file_name_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && file_name_compare(a, b) == 0;
}

uint32_t file_name_hash(std::string_view name) {
  uint32_t hash = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    hash = hash_string_step(hash, static_cast<char>(folded_at(name, i, '/')));
  }
  return hash;
}

bool canonical_file_name_equal(std::string_view a, std::string_view b) {
  return file_name_equal(canonical_path(a), canonical_path(b));
}

std::string_view unix_base_name(std::string_view path) { return after_last(path, "/"); }

std::string_view base_name_with_drive(std::string_view path) {
  return after_last(has_drive_letter(path) ? path.substr(2) : path, "/\\");
}

std::optional<std::string_view> current_directory() {
  static const char* directory = nullptr;
  if (directory == nullptr) directory = getcwd(nullptr, 0);
  if (directory == nullptr) return std::nullopt;
  return directory;
}

std::string canonical_path(std::string_view path) {
  const std::string given{path};
  const HeapBlock<char> resolved{realpath(given.c_str(), nullptr)};
  return resolved != nullptr ? resolved.get() : given;
}

}  // namespace util
