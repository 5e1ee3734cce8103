// Temporary files, the careful removal of an output, and the texts of system errors.

#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace util {

struct CloseStream {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using OwnedStream = std::unique_ptr<std::FILE, CloseStream>;

// Chosen once; ends in '/'.
std::string_view choose_temp_directory();

// Makes a new empty file in the temporary directory and returns its name, or nothing with the
// reason in errno. Only its owner may read it.
std::optional<std::string> create_temp_file_with_prefix(std::string_view prefix,
                                                        std::string_view suffix);
std::optional<std::string> create_temp_file(std::string_view suffix);

// The same in the directory of `path` (the current one when it names none), so that the file can
// later be renamed to `path`.
std::optional<std::string> create_temp_file_beside(std::string_view path, std::string_view prefix);

// The permission bits of a file newly made: those that the process's mask leaves of 0666.
mode_t new_file_permissions();

// A temporary file is the process's until one of these three. The first renames it to `path`, with
// the permission bits given; the second writes its bytes into the existing file `path` in place,
// which keeps that file's permissions, owner and links, and then removes it. Both fail with the
// reason in errno, and leave the temporary file as it was.
bool keep_temp_file(const std::string& temporary, const char* path, mode_t permissions);
bool copy_temp_file_into(const std::string& temporary, const char* path);
void remove_temp_file(const std::string& temporary);

// Writes the bytes of a temporary file to a device or a pipe in one forward pass, and then removes
// it. Signals are not held off, since a pipe may wait long for its reader, and what was written
// to it cannot be taken back anyway. Fails with the reason in errno.
bool send_temp_file_to(const std::string& temporary, const char* path);

// Removes every temporary file that is still the process's. This is safe in a signal handler. The
// exit handlers call it too, so a run that ends in any ordinary way leaves none.
void remove_temp_files_now();

enum class removal { removed, failed, left_alone };

// Removes a regular file or a symbolic link, and never a directory or a device.
removal remove_if_ordinary_file(const char* path);

std::string error_text(int error_number);

}  // namespace util
