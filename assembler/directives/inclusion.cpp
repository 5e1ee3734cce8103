// ".include" tries the include directories before the name as it stands; ".incbin" tries them
// after.

#include "assembler/directives/inclusion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assembler/dependency_file.h"
#include "assembler/directives/integer_data.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/statement_end.h"
#include "assembler/fragments/frag.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/input_stack.h"
#include "assembler/notes.h"
#include "assembler/target_hooks.h"
#include "utility-library/files.h"
#include "utility-library/strings.h"

namespace kel {
namespace {

constinit std::vector<std::string> include_directories;

struct found_file {
  std::string path;
  util::OwnedStream stream;
};

// The first reason, other than its absence, why a file that was looked for could not be opened.
struct open_failure {
  std::string path;
  int error = 0;
};

bool is_absence(int error) { return error == ENOENT || error == ENOTDIR; }

// Without waiting: a FIFO that nobody writes would otherwise hold the open for ever.
std::optional<found_file> try_to_open(std::string path, open_failure& failure) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  util::OwnedStream stream{descriptor >= 0 ? fdopen(descriptor, "rb") : nullptr};
  if (stream == nullptr) {
    const int error = errno;
    if (descriptor >= 0) close(descriptor);
    if (failure.error == 0 && !is_absence(error)) failure = {std::move(path), error};
    return std::nullopt;
  }
  return found_file{std::move(path), std::move(stream)};
}

std::optional<found_file> search_include_directories(std::string_view name, open_failure& failure) {
  for (const std::string& directory : include_directories) {
    if (auto file = try_to_open(util::string_concat({directory, "/", name}), failure)) return file;
  }
  return std::nullopt;
}

std::optional<found_file> find_incbin_file(std::string_view name) {
  open_failure failure;
  std::optional<found_file> file = try_to_open(std::string{name}, failure);
  if (!file) file = search_include_directories(name, failure);
  if (file) return file;
  if (failure.error != 0) {
    kel_error("can't open %s for reading: %s", failure.path, util::error_text(failure.error));
  } else {
    kel_error("file not found: %s", name);
  }
  return std::nullopt;
}

// Where a section holds no bytes, only zeros are not lost.
void check_bytes_are_kept(util::Bytes bytes) {
  if (section_holds_bytes(current_section)) return;
  const bool has_value = std::any_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte; });
  admit_data(constant_expression(has_value ? 1 : 0), static_cast<unsigned>(bytes.size()));
}

// A directory opens for reading, and then has no size that means anything; nor have a pipe, a
// socket and a character device such as /dev/zero, which may never end. A disk has a size.
bool has_size(const found_file& file, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) {
    kel_error(".incbin file `%s' is a directory", file.path);
    return false;
  }
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
    kel_error(".incbin file `%s' is not a regular file", file.path);
    return false;
  }
  return true;
}

// The kernel's process files claim no bytes and hold some, so a file that claims none is read to
// its end.
std::optional<std::vector<uint8_t>> read_unsized_file(const found_file& file,
                                                      const struct stat& status) {
  if (!S_ISREG(status.st_mode) || status.st_size != 0) return std::nullopt;
  constexpr size_t block_size = 4096;
  std::vector<uint8_t> bytes;
  while (bytes.size() <= size_t{INT32_MAX}) {
    const size_t filled = bytes.size();
    bytes.resize(filled + block_size);
    const size_t read = std::fread(bytes.data() + filled, 1, block_size, file.stream.get());
    bytes.resize(filled + read);
    if (read < block_size) break;
  }
  return bytes;
}

// Sizes and places in a file are of the host, and need 64 bits.
bool check_range(int64_t skip, int64_t& count, int64_t size) {
  if (count == 0) count = size - skip;
  if (skip < 0 || count < 0 || count > INT32_MAX || skip + count > size) {
    kel_error("skip (%lld) or count (%lld) invalid for file size (%lld)", skip, count, size);
    return false;
  }
  return true;
}

// A count of 0 takes all that is left.
void append_file_bytes(const found_file& file, int64_t skip, int64_t count) {
  std::FILE* stream = file.stream.get();
  struct stat status {};
  if (fstat(fileno(stream), &status) != 0 || !has_size(file, status)) return;
  if (const auto whole = read_unsized_file(file, status)) {
    if (!check_range(skip, count, static_cast<int64_t>(whole->size()))) return;
    const util::Bytes bytes = util::Bytes{*whole}.subspan(skip, count);
    std::copy(bytes.begin(), bytes.end(), frag_append_fixed(bytes.size()));
    return check_bytes_are_kept(bytes);
  }
  if (fseeko(stream, 0, SEEK_END) != 0) {
    kel_error("seek to end of .incbin file failed `%s'", file.path);
    return;
  }
  // A device may claim the largest size there is, which must not overflow below.
  const int64_t size = std::min<int64_t>(ftello(stream), INT64_MAX - UINT32_MAX - 1);
  if (!check_range(skip, count, size)) return;
  if (fseeko(stream, skip, SEEK_SET) != 0) {
    kel_error("could not skip to %lld in file `%s'", skip, file.path);
    return;
  }

  const auto wanted = static_cast<size_t>(count);
  uint8_t* bytes = frag_append_fixed(wanted);
  const size_t read = std::fread(bytes, 1, wanted, stream);
  if (read < wanted) {
    std::fill(bytes + read, bytes + wanted, 0);
    kel_error("truncated file `%s', %lld of %lld bytes read", file.path, read, wanted);
  }
  check_bytes_are_kept({bytes, wanted});
}

}  // namespace

void add_include_dir(std::string_view directory) {
  if (include_directories.empty()) include_directories.emplace_back(".");
  include_directories.emplace_back(directory);
}

void s_include(int) {
  std::optional<std::string_view> path = copy_quoted_string();
  if (!path) return;
  require_end_of_statement();
  open_failure ignored;
  if (const auto file = search_include_directories(*path, ignored)) path = notes_copy(file->path);
  depend_register_file(*path);

  // This input resumes at its next statement.
  if (input_position < input_limit) ++input_position;
  input_insert_file(path->data());
}

void s_incbin(int) {
  i386_data_directive_hook(1);
  const std::optional<std::string_view> name = copy_quoted_string();
  if (!name) return;

  kel_value skip = 0;
  kel_value count = 0;
  if (accept_comma()) {
    skip = parse_absolute_value();
    if (accept_comma()) {
      count = parse_absolute_value();
      if (count == 0) kel_warn(".incbin count zero, ignoring `%s'", *name);
    }
  }
  require_end_of_statement();

  const std::optional<found_file> file = find_incbin_file(*name);
  if (!file) return;
  depend_register_file(file->path);
  append_file_bytes(*file, as_signed(skip), as_signed(count));
}

}  // namespace kel
