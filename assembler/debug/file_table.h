// The files and directories that line rows refer to by number. The source chooses the numbers of
// its files with ".file"; for automatic rows each new file gets the next one.

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kel {

// The first version with a file 0, digests, and the compilation directory as directory 0.
inline constexpr int dwarf_version_5 = 5;

using md5_digest = std::array<uint8_t, 16>;

struct file_slot {
  std::string_view name;
  uint32_t directory = 0;
  md5_digest md5{};
};

// The operands of a numbered ".file". The texts must last for the whole run.
struct file_description {
  std::optional<std::string_view> directory;
  std::string_view name;
  std::optional<md5_digest> md5;
};

// Gives the file its number, and drops the numbers that were given automatically. Reports a number
// that stands for another file.
bool file_table_declare(uint32_t number, const file_description& file);

// Finds or assigns the number of a path, which must last for the whole run.
uint32_t file_table_automatic_slot(const char* path);

// Null for a number without a file.
const file_slot* file_table_find(uint32_t number);

// The slot that stands for the unit's own source file in the version being written, if any.
const file_slot* file_table_primary_slot();

const std::map<uint32_t, file_slot>& file_table_slots();

// By index. Entry 0 is empty unless the source named it.
std::span<const std::string_view> directory_table();

// The compilation directory as debug information should show it.
std::string mapped_current_directory();

// Joins the two with the separator that suits the directory.
std::string join_path(std::string_view directory, std::string_view name);

}  // namespace kel
