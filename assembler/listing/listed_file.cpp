// One stream is open at a time. Each file remembers where its lines start, so neither a change of
// file nor a jump back to an earlier line costs more than a seek.

#include "assembler/listing/listed_file.h"

#include <sys/stat.h>

#include <deque>
#include <utility>

#include "assembler/input/distinct_files.h"
#include "assembler/input/input_stack.h"
#include "utility-library/files.h"

namespace kel {

namespace {

struct {
  DistinctFiles names;
  std::deque<listed_file> files;

  util::OwnedStream stream;
  const listed_file* open_file = nullptr;
  uint64_t position = 0;
} sources;

// A name without a file is no exception: it lists as an empty line.
bool can_be_read_again(std::string_view name) {
  if (name == standard_input_name) return false;
  struct stat status {};
  return stat(std::string{name}.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

bool seek_source(const listed_file& file, uint64_t position) {
  if (sources.open_file != &file) {
    listing_close_source();
    if (!file.can_be_read_again) return false;
    sources.stream.reset(std::fopen(std::string{file.file_name}.c_str(), "r"));
    if (sources.stream == nullptr) return false;
    sources.open_file = &file;
  }
  if (std::exchange(sources.position, position) == position) return true;
  return fseeko(sources.stream.get(), static_cast<off_t>(position), SEEK_SET) == 0;
}

struct source_line {
  std::string text;
  size_t length = 0;  // before it was cut
  bool ends_file = false;
};

// A line ends in a line feed, a carriage return, or one of each in either order.
source_line read_line(size_t width) {
  std::FILE* stream = sources.stream.get();
  source_line line;
  int c = getc_unlocked(stream);
  for (; c != EOF && c != '\n' && c != '\r'; c = getc_unlocked(stream)) {
    if (++line.length < width) line.text += static_cast<char>(c);
  }
  sources.position += line.length;
  line.ends_file = c == EOF;
  if (line.ends_file) return line;

  ++sources.position;
  const int next = getc_unlocked(stream);
  if (next == (c == '\n' ? '\r' : '\n')) {
    ++sources.position;
  } else {
    std::ungetc(next, stream);
  }
  return line;
}

}  // namespace

listed_file& listing_file_info(std::string_view name) {
  const size_t number = sources.names.add(name);
  if (number == sources.files.size()) sources.files.emplace_back();
  listed_file& file = sources.files[number];

  // A later spelling of the name may be the one that leads to the file.
  if (const std::string_view best = sources.names.names()[number]; file.file_name != best) {
    file.file_name = best;
    file.can_be_read_again = can_be_read_again(best);
  }
  return file;
}

std::string listing_read_source_line(listed_file& file, size_t width) {
  if (!seek_source(file, file.line_starts.back())) {
    file.at_end = true;
    return {};
  }
  source_line line = read_line(width);
  ++file.line_number;
  file.line_starts.push_back(sources.position);
  file.at_end = line.ends_file;

  constexpr std::string_view end_mark = "...";
  if (line.ends_file && line.length + end_mark.size() < width) line.text += end_mark;
  return std::move(line.text);
}

std::string listing_reread_source_line(const listed_file& file, uint32_t line, size_t width) {
  if (seek_source(file, file.line_starts[line - 1])) {
    source_line again = read_line(width);
    if (!again.ends_file) return std::move(again.text);
  }
  kel_warn("unable to rebuffer file: %s\n", file.file_name);
  return {};
}

void listing_close_source() {
  sources.stream.reset();
  sources.open_file = nullptr;
  sources.position = 0;
}

}  // namespace kel
