// File names as the target platform sees them: blind to letter case, with both kinds of slash and
// with drive letters. Paths that go to the system go unchanged.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

constexpr bool is_directory_separator(char c) { return c == '/' || c == '\\'; }
bool has_drive_letter(std::string_view path);

// Whether the path starts with a slash of either kind or with a drive.
bool is_absolute_path(std::string_view path);

// Negative, zero or positive, like `strcmp`.
int file_name_compare(std::string_view a, std::string_view b);
int file_name_compare_n(std::string_view a, std::string_view b, size_t count);
bool file_name_equal(std::string_view a, std::string_view b);
uint32_t file_name_hash(std::string_view name);
bool canonical_file_name_equal(std::string_view a, std::string_view b);

// The tail of a path: after its last '/', or after its drive and its last slash of either kind.
std::string_view unix_base_name(std::string_view path);
std::string_view base_name_with_drive(std::string_view path);
inline std::string_view base_name(std::string_view path) { return base_name_with_drive(path); }

// Read once and kept for the life of the process.
std::optional<std::string_view> current_directory();

// The absolute path without links, or the path itself when it cannot be resolved.
std::string canonical_path(std::string_view path);

}  // namespace util
