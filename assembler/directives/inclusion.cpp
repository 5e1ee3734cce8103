// ".include" tries the include directories before the name as it stands; ".incbin" tries them
// after.

#include "assembler/directives/inclusion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assembler/config/x86/hooks.h"
#include "assembler/directives/integer_data.h"
#include "assembler/directives/notes.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/statement_end.h"
#include "assembler/driver/dependency_file.h"
#include "assembler/fragments/frag.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/input_stack.h"
#include "utility-library/files.h"
#include "utility-library/strings.h"

namespace kel {
namespace {

constinit std::vector<std::string> include_directories;

struct found_file {
  std::string path;
  util::OwnedStream stream;
};

std::optional<found_file> try_to_open(std::string path) {
  util::OwnedStream stream{std::fopen(path.c_str(), "rbe")};
  if (stream == nullptr) return std::nullopt;
  return found_file{std::move(path), std::move(stream)};
}

std::optional<found_file> search_include_directories(std::string_view name) {
  for (const std::string& directory : include_directories) {
    if (auto file = try_to_open(util::string_concat({directory, "/", name}))) return file;
  }
  return std::nullopt;
}

// Where a section holds no bytes, only zeros are not lost.
void check_bytes_are_kept(util::Bytes bytes) {
  if (section_holds_bytes(current_section)) return;
  const bool has_value = std::any_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte; });
  admit_data(constant_expression(has_value ? 1 : 0), static_cast<unsigned>(bytes.size()));
}

// A directory opens for reading, and then has no size that means anything.
bool is_directory(std::FILE* stream) {
  struct stat status {};
  return fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode);
}

// A count of 0 takes all that is left.
void append_file_bytes(const found_file& file, int64_t skip, int64_t count) {
  std::FILE* stream = file.stream.get();
  if (is_directory(stream)) {
    kel_error(".incbin file `%s' is a directory", file.path);
    return;
  }
  if (fseeko(stream, 0, SEEK_END) != 0) {
    kel_error("seek to end of .incbin file failed `%s'", file.path);
    return;
  }
  // A device may claim the largest size there is, which must not overflow below.
  const int64_t size = std::min<int64_t>(ftello(stream), INT64_MAX - UINT32_MAX - 1);
  if (count == 0) count = size - skip;
  if (skip < 0 || count < 0 || count > INT32_MAX || skip + count > size) {
    kel_error("skip (%ld) or count (%ld) invalid for file size (%ld)", skip, count, size);
    return;
  }
  if (fseeko(stream, skip, SEEK_SET) != 0) {
    kel_error("could not skip to %ld in file `%s'", skip, file.path);
    return;
  }

  const auto wanted = static_cast<size_t>(count);
  uint8_t* bytes = frag_append_fixed(wanted);
  const size_t read = std::fread(bytes, 1, wanted, stream);
  if (read < wanted) {
    std::fill(bytes + read, bytes + wanted, 0);
    kel_error("truncated file `%s', %ld of %ld bytes read", file.path, read, wanted);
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
  if (const auto file = search_include_directories(*path)) path = notes_copy(file->path);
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

  std::optional<found_file> file = try_to_open(std::string{*name});
  if (!file) file = search_include_directories(*name);
  if (!file) {
    kel_error("file not found: %s", *name);
    return;
  }
  depend_register_file(file->path);
  append_file_bytes(*file, as_signed(skip), as_signed(count));
}

}  // namespace kel
