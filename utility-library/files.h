// Temporary files, the careful removal of an output, and the texts of system errors.

#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace util {

struct CloseStream {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using OwnedStream = std::unique_ptr<std::FILE, CloseStream>;

// Chosen once; ends in '/'.
std::string_view choose_temp_directory();

// Makes a new empty file and returns its name. The process aborts when none can be made.
std::string create_temp_file_with_prefix(std::string_view prefix, std::string_view suffix);
std::string create_temp_file(std::string_view suffix);

enum class removal { removed, failed, left_alone };

// Removes a regular file or a symbolic link, and never a directory or a device.
removal remove_if_ordinary_file(const char* path);

std::string error_text(int error_number);

}  // namespace util
