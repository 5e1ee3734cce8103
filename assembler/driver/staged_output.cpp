// An existing file is known by its device and inode, whatever it is called, and a file that does
// not exist yet by those of its directory and its name there. Only ordinary files are compared:
// two outputs may both be "/dev/null".

#include "assembler/driver/staged_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "assembler/driver/settings.h"
#include "assembler/input/input_stack.h"
#include "assembler/messages/messages.h"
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
// written in place would change. Anything else is kept as it is named.
std::string resolved_path(const char* name) {
  struct stat link {};
  if (lstat(name, &link) != 0 || !S_ISLNK(link.st_mode)) return name;
  const std::unique_ptr<char, decltype(&std::free)> path{realpath(name, nullptr), &std::free};
  return path != nullptr ? std::string{path.get()} : std::string{name};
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

}  // namespace

bool StagedOutput::open(const char* name) {
  discard();
  const auto status = status_of(name);
  if (status && S_ISDIR(status->st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (std::string_view{name} != "-" && (!status || S_ISREG(status->st_mode))) {
    place_ = status ? resolved_path(name) : name;
    std::optional<std::string> temporary = util::create_temp_file_beside(place_, temporary_prefix);
    if (!temporary) return false;
    temporary_ = std::move(*temporary);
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
}

bool keep_staged_output(StagedOutput& output) {
  const bool kept =
      output.is_direct() || util::keep_temp_file(output.temporary_, output.place_.c_str());
  if (kept) {
    leave(&output);
    output.name_.clear();
    output.temporary_.clear();
    output.place_.clear();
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
  for (StagedOutput* output : staging.open) {
    if (output != nullptr && !keep_staged_output(*output)) {
      kel_fatal("can't create %s: %s", output->name(), util::error_text(errno));
    }
  }
}

}  // namespace kel
