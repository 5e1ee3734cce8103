// An existing file is known by its device and inode, whatever it is called, and a file that does
// not exist yet by those of its directory and its name there. Only ordinary files are compared:
// two outputs may both be "/dev/null".

#include "assembler/staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "assembler/input/input_stack.h"
#include "assembler/messages/messages.h"
#include "assembler/settings.h"
#include "utility-library/files.h"

namespace kel {
namespace {

constexpr std::string_view temporary_prefix = ".kel";

struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string entry;  // the name in the directory, for a file that does not exist yet

  bool operator==(const file_identity&) const = default;
};

struct file_read {
  file_identity identity;
  std::string name;
};

// The object, or the converted object, the listing and the dependency file.
constexpr size_t most_outputs = 3;

constinit struct {
  std::array<StagedOutput*, most_outputs> open{};
  std::vector<file_read> files_read;
} staging;

std::optional<struct stat> status_of(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

// The empty name is standard input.
std::optional<struct stat> input_status(std::string_view name) {
  struct stat status {};
  if (!name.empty()) return status_of(std::string{name});
  if (fstat(STDIN_FILENO, &status) != 0) return std::nullopt;
  return status;
}

file_identity identity_of(const struct stat& status) {
  return {.device = status.st_dev, .inode = status.st_ino};
}

std::optional<file_identity> output_identity(std::string_view name) {
  if (const auto status = status_of(std::string{name})) {
    if (!S_ISREG(status->st_mode)) return std::nullopt;
    return identity_of(*status);
  }
  const size_t slash = name.rfind('/');
  const std::string_view directory =
      slash == std::string_view::npos ? "." : name.substr(0, slash + 1);
  const auto status = status_of(std::string{directory});
  if (!status) return std::nullopt;
  file_identity identity = identity_of(*status);
  identity.entry = name.substr(slash + 1);
  return identity;
}

// A link, such as /dev/stdout, is followed to the file that it leads to, which is what an output
// written in place would change, even where that file does not exist yet. Anything else is kept as
// it is named. Nothing when the links go round in a circle, with the reason in errno.
std::optional<std::string> resolved_path(const char* name) {
  constexpr int most_links = 40;
  std::string path = name;
  for (int links = 0; links < most_links; ++links) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    // The kernel's links under /proc claim no size.
    std::string target(std::max<size_t>(static_cast<size_t>(status.st_size), PATH_MAX) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return path;
    target.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (target.starts_with('/') || slash == std::string::npos) {
      path = std::move(target);
    } else {
      path = path.substr(0, slash + 1) + target;
    }
  }
  errno = ELOOP;
  return std::nullopt;
}

// An existing file that a new one cannot replace is written in place, if it can be written at all:
// the reason that it cannot is the one to report.
bool can_write_in_place(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  close(descriptor);
  return true;
}

const char* input_name(const char* name) { return *name == '\0' ? standard_input_name : name; }

[[noreturn]] void refuse_input_as_output(std::string_view input, const char* output) {
  // The file is an input, and must survive.
  if (std::string_view{output} == settings.requested_output_name) keep_partial_output();
  kel_fatal("The input '%s' and output '%s' files are the same", input, output);
}

void check_against_inputs(const char* output, const file_identity& identity,
                          std::span<const char* const> input_files) {
  if (!identity.entry.empty()) return;
  for (const char* input : input_files) {
    const auto status = input_status(input);
    if (status && identity_of(*status) == identity)
      refuse_input_as_output(input_name(input), output);
  }
}

void enter(StagedOutput* output) {
  const auto free = std::find(staging.open.begin(), staging.open.end(), nullptr);
  kel_check(free != staging.open.end());
  *free = output;
}

void leave(StagedOutput* output) {
  std::replace(staging.open.begin(), staging.open.end(), output,
               static_cast<StagedOutput*>(nullptr));
}

void check_not_read(const StagedOutput& output) {
  const auto status = status_of(output.name());
  if (!status || !S_ISREG(status->st_mode)) return;
  for (const file_read& file : staging.files_read) {
    if (file.identity == identity_of(*status)) refuse_input_as_output(file.name, output.name());
  }
}

// Where there is no file to write, the reason that none could be put there is the one to report.
bool copy_in_place(const std::string& temporary, const char* place) {
  const int error = errno;
  if (util::copy_temp_file_into(temporary, place)) return true;
  if (errno == ENOENT) errno = error;
  return false;
}

// Another's file in a directory where everyone may write cannot be replaced, but may be written.
bool put_in_place(const std::string& temporary, const char* place, mode_t permissions,
                  bool in_place) {
  if (!in_place) {
    if (util::keep_temp_file(temporary, place, permissions)) return true;
    if (errno != EPERM && errno != EACCES) return false;
  }
  return copy_in_place(temporary, place);
}

}  // namespace

// The name is kept as it is given: a link such as /dev/stdout leads to no file that has a name.
bool StagedOutput::open_copied_to_device(const char* name) {
  if (access(name, W_OK) != 0) return false;
  std::optional<std::string> temporary = util::create_temp_file_with_prefix(temporary_prefix, "");
  if (!temporary) return false;
  temporary_ = std::move(*temporary);
  to_device_ = true;
  return true;
}

bool StagedOutput::open(const char* name) {
  discard();
  const auto status = status_of(name);
  if (status && S_ISDIR(status->st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (role_ == output_role::object && status && !S_ISREG(status->st_mode)) {
    if (!open_copied_to_device(name)) return false;
  } else if (std::string_view{name} != "-" && (!status || S_ISREG(status->st_mode))) {
    std::optional<std::string> place = resolved_path(name);
    if (!place) return false;
    std::optional<std::string> temporary = util::create_temp_file_beside(*place, temporary_prefix);
    const bool in_place = !temporary && status;
    if (in_place) {
      if (!can_write_in_place(*place)) return false;
      temporary = util::create_temp_file_with_prefix(temporary_prefix, "");
    }
    if (!temporary) return false;
    place_ = std::move(*place);
    temporary_ = std::move(*temporary);
    permissions_ = status ? status->st_mode & ACCESSPERMS : util::new_file_permissions();
    in_place_ = in_place;
  }
  name_ = name;
  enter(this);
  return true;
}

void StagedOutput::discard() {
  if (!is_open()) return;
  if (!is_direct()) util::remove_temp_file(temporary_);
  leave(this);
  name_.clear();
  temporary_.clear();
  place_.clear();
  in_place_ = false;
  to_device_ = false;
}

bool keep_staged_output(StagedOutput& output) {
  const bool kept = output.is_direct() ||
                    (output.to_device_ ? util::send_temp_file_to(output.temporary_, output.name())
                                       : put_in_place(output.temporary_, output.place_.c_str(),
                                                      output.permissions_, output.in_place_));
  if (kept) {
    leave(&output);
    output.name_.clear();
    output.temporary_.clear();
    output.place_.clear();
    output.in_place_ = false;
    output.to_device_ = false;
  }
  return kept;
}

void note_file_read(std::string_view name) {
  if (const auto status = input_status(name)) {
    staging.files_read.push_back(
        {identity_of(*status), name.empty() ? standard_input_name : std::string{name}});
  }
}

void check_outputs_distinct(std::span<const char* const> outputs,
                            std::span<const char* const> input_files) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i] == nullptr) continue;
    const std::optional<file_identity> identity = output_identity(outputs[i]);
    if (!identity) continue;
    check_against_inputs(outputs[i], *identity, input_files);
    for (size_t j = 0; j < i; ++j) {
      if (outputs[j] != nullptr && output_identity(outputs[j]) == identity) {
        kel_fatal("The outputs '%s' and '%s' are the same file", outputs[j], outputs[i]);
      }
    }
  }
}

void keep_staged_outputs() {
  for (const StagedOutput* output : staging.open) {
    if (output != nullptr) check_not_read(*output);
  }
  // Until the object is replaced, a build tool sees the old one, and makes it again.
  for (const output_role role : {output_role::companion, output_role::object}) {
    for (StagedOutput* output : staging.open) {
      if (output != nullptr && output->role() == role && !keep_staged_output(*output)) {
        kel_fatal("can't create %s: %s", output->name(), util::error_text(errno));
      }
    }
  }
}

}  // namespace kel
