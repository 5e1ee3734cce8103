// A temporary file is created exclusively under a name that nobody can foresee. The names of those
// that are still the process's lie in fixed slots, which a signal handler can read without
// allocating. Every change to a slot is made with signals blocked, so a handler finds each slot
// empty or complete.

#include "utility-library/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utility-library/file_names.h"
#include "utility-library/format.h"
#include "utility-library/memory.h"
#include "utility-library/process.h"
#include "utility-library/strings.h"

namespace util {
namespace {

constexpr std::string_view unique_part = "XXXXXX";
constexpr mode_t permissions_before_mask = 0666;
constexpr size_t copy_block_size = 64 * 1024;

struct temp_file_slot {
  std::array<char, PATH_MAX> name;
  bool in_use;
};

// One for each output of a run, and some to spare.
constinit std::array<temp_file_slot, 8> temp_files{};

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all{};
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_{};
};

temp_file_slot* free_slot() {
  for (temp_file_slot& slot : temp_files) {
    if (!slot.in_use) return &slot;
  }
  return nullptr;
}

temp_file_slot* slot_of(std::string_view name) {
  for (temp_file_slot& slot : temp_files) {
    if (slot.in_use && name == slot.name.data()) return &slot;
  }
  return nullptr;
}

void remove_at_exit() {
  static const bool registered = add_exit_handler(remove_temp_files_now);
  static_cast<void>(registered);
}

// Fills in the unique part, which ends `suffix_length` characters before the end.
std::optional<std::string> create_from_template(std::string name, size_t suffix_length) {
  remove_at_exit();
  const SignalsBlocked blocked;
  temp_file_slot* slot = free_slot();
  if (slot == nullptr || name.size() >= slot->name.size()) {
    errno = slot == nullptr ? EMFILE : ENAMETOOLONG;
    return std::nullopt;
  }
  const int descriptor = mkstemps(name.data(), static_cast<int>(suffix_length));
  if (descriptor < 0) return std::nullopt;
  std::memcpy(slot->name.data(), name.c_str(), name.size() + 1);
  slot->in_use = true;
  if (close(descriptor) != 0) {
    const int error = errno;
    unlink(slot->name.data());
    slot->in_use = false;
    errno = error;
    return std::nullopt;
  }
  return name;
}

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

// Reads `from` to its end and writes everything to `to`.
bool copy_descriptor(int from, int to) {
  std::vector<char> block(copy_block_size);
  for (;;) {
    const ssize_t count = read(from, block.data(), block.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count == 0;
    for (ssize_t written = 0; written < count;) {
      const ssize_t more = write(to, block.data() + written, static_cast<size_t>(count - written));
      if (more < 0 && errno == EINTR) continue;
      if (more < 0) return false;
      written += more;
    }
  }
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

std::optional<std::string> create_temp_file_with_prefix(std::string_view prefix,
                                                        std::string_view suffix) {
  return create_from_template(string_concat({choose_temp_directory(), prefix, unique_part, suffix}),
                              suffix.size());
}

std::optional<std::string> create_temp_file(std::string_view suffix) {
  return create_temp_file_with_prefix("cc", suffix);
}

// The system knows only the one kind of slash.
std::optional<std::string> create_temp_file_beside(std::string_view path, std::string_view prefix) {
  const size_t slash = path.rfind('/');
  const std::string_view directory =
      slash == std::string_view::npos ? "" : path.substr(0, slash + 1);
  return create_from_template(string_concat({directory, prefix, unique_part}), 0);
}

mode_t new_file_permissions() {
  const mode_t mask = umask(0);
  umask(mask);
  return permissions_before_mask & ~mask;
}

bool keep_temp_file(const std::string& temporary, const char* path, mode_t permissions) {
  const SignalsBlocked blocked;
  if (chmod(temporary.c_str(), permissions) != 0 || rename(temporary.c_str(), path) != 0) {
    return false;
  }
  if (temp_file_slot* slot = slot_of(temporary)) slot->in_use = false;
  return true;
}

namespace {

// Copies the temporary's bytes to the file that `path` opens with `flags`, and keeps errno of the
// first failure.
bool copy_temp_file_to(const std::string& temporary, const char* path, int flags) {
  const int from = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  const int to = open(path, flags | O_CLOEXEC);
  bool copied = to >= 0 && copy_descriptor(from, to);
  int error = errno;
  if (to >= 0 && close(to) != 0 && copied) {
    copied = false;
    error = errno;
  }
  close(from);
  if (!copied) errno = error;
  return copied;
}

}  // namespace

// Without O_CREAT, since the file exists: a directory where others may write refuses that for a
// file of someone else's.
bool copy_temp_file_into(const std::string& temporary, const char* path) {
  const SignalsBlocked blocked;
  if (!copy_temp_file_to(temporary, path, O_WRONLY | O_TRUNC)) return false;
  if (temp_file_slot* slot = slot_of(temporary)) {
    unlink(slot->name.data());
    slot->in_use = false;
  }
  return true;
}

bool send_temp_file_to(const std::string& temporary, const char* path) {
  if (!copy_temp_file_to(temporary, path, O_WRONLY)) return false;
  remove_temp_file(temporary);
  return true;
}

void remove_temp_file(const std::string& temporary) {
  const SignalsBlocked blocked;
  temp_file_slot* slot = slot_of(temporary);
  if (slot == nullptr) return;
  unlink(slot->name.data());
  slot->in_use = false;
}

void remove_temp_files_now() {
  for (temp_file_slot& slot : temp_files) {
    if (!slot.in_use) continue;
    unlink(slot.name.data());
    slot.in_use = false;
  }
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
