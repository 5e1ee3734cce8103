// A temporary file is created exclusively under a name that nobody can foresee.

#include "utility-library/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "utility-library/file_names.h"
#include "utility-library/format.h"
#include "utility-library/memory.h"
#include "utility-library/strings.h"

namespace util {
namespace {

const char* first_usable_directory() {
  const char* const candidates[] = {std::getenv("TMPDIR"),
                                    std::getenv("TMP"),
                                    std::getenv("TEMP"),
                                    ".",
                                    "/var/tmp",
                                    "/usr/tmp",
                                    "/tmp"};
  for (const char* directory : candidates) {
    if (directory != nullptr && access(directory, R_OK | W_OK | X_OK) == 0) return directory;
  }
  return ".";
}

}  // namespace

std::string_view choose_temp_directory() {
  static const char* const chosen = [] {
    std::string directory = first_usable_directory();
    if (is_directory_separator(directory.back())) directory.pop_back();
    return strdup_or_exit((directory + '/').c_str());
  }();
  return chosen;
}

std::string create_temp_file_with_prefix(std::string_view prefix, std::string_view suffix) {
  const std::string_view directory = choose_temp_directory();
  std::string name = string_concat({directory, prefix, "XXXXXX", suffix});
  const int descriptor = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (descriptor < 0) {
    print(stderr, "Cannot create temporary file in %s: %s\n", directory, error_text(errno));
    std::abort();
  }
  if (close(descriptor) != 0) std::abort();
  return name;
}

std::string create_temp_file(std::string_view suffix) {
  return create_temp_file_with_prefix("cc", suffix);
}

removal remove_if_ordinary_file(const char* path) {
  struct stat status {};
  if (lstat(path, &status) != 0) return removal::left_alone;
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return removal::left_alone;
  return unlink(path) == 0 ? removal::removed : removal::failed;
}

std::string error_text(int error_number) {
  const char* text = strerrordesc_np(error_number);
  return text != nullptr ? text : format("undocumented error #%d", error_number);
}

}  // namespace util
