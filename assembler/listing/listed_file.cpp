// One file is open at a time: a kept text, which is one block, or a stream. Each file remembers
// where its lines start, so neither a change of file nor a jump back to an earlier line costs more
// than a seek. The stream is read in blocks, and a line is found in a block by a search for its
// end, not byte by byte.

#include "assembler/listing/listed_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "assembler/input/byte_scan.h"
#include "assembler/input/distinct_files.h"
#include "assembler/input/input_stack.h"
#include "assembler/listing_hooks.h"
#include "assembler/settings.h"
#include "assembler/shortcuts.h"
#include "utility-library/files.h"

namespace kel {

namespace {

constexpr size_t block_size = 64 * 1024;
// A line end is looked for a vector at a time, so the block can be read this far behind its end.
constexpr size_t vector_size = byte_scan::vector_size;

struct {
  DistinctFiles names;
  std::deque<listed_file> files;

  util::OwnedStream stream;
  const listed_file* open_file = nullptr;
  uint64_t position = 0;  // of the next byte to be read

  // The bytes read from the stream, or the kept text, and not yet taken. `block_start` is the
  // position of the first.
  std::vector<char> stream_block = std::vector<char>(block_size + vector_size);
  const char* block = stream_block.data();
  size_t block_filled = 0;
  size_t block_taken = 0;
  uint64_t block_start = 0;

  std::string line;  // the last line read, unless it is handed out where it lies in the block
} sources;

void forget_block(uint64_t position) {
  sources.block_start = position;
  sources.block_filled = 0;
  sources.block_taken = 0;
}

// The bytes that are ready to be taken, read from the stream when there are none. Empty at the end.
std::string_view unread_bytes() {
  if (sources.block_taken == sources.block_filled && sources.stream != nullptr) {
    forget_block(sources.block_start + sources.block_filled);
    sources.block_filled =
        std::fread(sources.stream_block.data(), 1, block_size, sources.stream.get());
  }
  return {sources.block + sources.block_taken, sources.block_filled - sources.block_taken};
}

void take_bytes(size_t count) {
  sources.block_taken += count;
  sources.position += count;
}

// A name without a file is no exception: it lists as an empty line.
bool can_be_read_again(std::string_view name) {
  if (name == standard_input_name) return false;
  struct stat status {};
  return stat(std::string{name}.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

size_t line_feeds_in(std::string_view bytes) {
  if (plain_road(shortcut::listing_line_feed_count)) {
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  }
  return byte_scan::line_feed_count(bytes.data(), bytes.size());
}

// The kept text is the one block, which ends where the file did. The starts of its lines get their
// room at once, since growing it would hold the old room and the new together.
void open_kept_text(listed_file& file) {
  if (file.kept_text.size() == file.kept_size) {
    file.line_starts.reserve(line_feeds_in({file.kept_text.data(), file.kept_size}) + 2);
  }
  file.kept_text.resize(file.kept_size + vector_size);
  sources.block = file.kept_text.data();
  sources.block_filled = file.kept_size;
}

bool seek_source_far(listed_file& file, uint64_t position) {
  if (sources.open_file != &file) {
    listing_close_source();
    if (file.is_kept) {
      open_kept_text(file);
    } else {
      if (!file.can_be_read_again) return false;
      sources.stream.reset(std::fopen(std::string{file.file_name}.c_str(), "r"));
      if (sources.stream == nullptr) return false;
    }
    sources.open_file = &file;
  }
  if (sources.position == position) return true;
  sources.position = position;
  if (position >= sources.block_start && position <= sources.block_start + sources.block_filled) {
    sources.block_taken = position - sources.block_start;
    return true;
  }
  if (sources.stream == nullptr) return false;
  forget_block(position);
  return fseeko(sources.stream.get(), static_cast<off_t>(position), SEEK_SET) == 0;
}

// Lines are mostly read one after the other, from where the last one ended.
bool seek_source(listed_file& file, uint64_t position) {
  return (sources.open_file == &file && sources.position == position) ||
         seek_source_far(file, position);
}

struct source_line {
  std::string_view text;  // in the block, or in `sources.line`
  size_t length = 0;      // before it was cut
  bool ends_file = false;
};

// The offset of the first line end in `bytes`, which lie in the block, or their size.
[[gnu::noinline]] size_t line_end_by_bytes(std::string_view bytes) {
  const void* line_feed = std::memchr(bytes.data(), '\n', bytes.size());
  const size_t before_feed =
      line_feed != nullptr ? static_cast<const char*>(line_feed) - bytes.data() : bytes.size();
  const void* carriage_return = std::memchr(bytes.data(), '\r', before_feed);
  return carriage_return != nullptr ? static_cast<const char*>(carriage_return) - bytes.data()
                                    : before_feed;
}

// The same, a vector at a time.
[[gnu::always_inline]] inline size_t line_end_in(std::string_view bytes) {
  if (plain_road(shortcut::listing_line_end)) return line_end_by_bytes(bytes);
  for (size_t at = 0; at < bytes.size(); at += vector_size) {
    if (const uint32_t ends = byte_scan::line_ends(bytes.data() + at); ends != 0) {
      return std::min(at + std::countr_zero(ends), bytes.size());
    }
  }
  return bytes.size();
}

// The size of a line end made of `first` and `second`: a line feed, a carriage return, or one of
// each in either order.
size_t line_end_size(char first, char second) {
  return second == (first == '\n' ? '\r' : '\n') ? 2 : 1;
}

// Takes the end of a line, whose second byte may lie in the next block.
void take_line_end() {
  const char first = unread_bytes()[0];
  take_bytes(1);
  const std::string_view next = unread_bytes();
  if (!next.empty() && line_end_size(first, next[0]) == 2) take_bytes(1);
}

// Less than `width` characters of the line are kept. A line that lies in the block, with the byte
// behind its end, is handed out where it lies; any other is copied piece by piece.
source_line read_line(size_t width) {
  const size_t kept = width != 0 ? width - 1 : 0;
  source_line line;
  std::string_view bytes = unread_bytes();
  if (const size_t end = line_end_in(bytes); end + 1 < bytes.size()) {
    line.text = bytes.substr(0, std::min(end, kept));
    line.length = end;
    take_bytes(end + line_end_size(bytes[end], bytes[end + 1]));
    return line;
  }

  sources.line.clear();
  for (;; bytes = unread_bytes()) {
    if (bytes.empty()) {
      line.ends_file = true;
      break;
    }
    const size_t end = line_end_in(bytes);
    sources.line.append(bytes.substr(0, std::min(end, kept - std::min(kept, line.length))));
    line.length += end;
    take_bytes(end);
    if (end != bytes.size()) {
      take_line_end();
      break;
    }
  }
  line.text = sources.line;
  return line;
}

// Most lines are read one after the other from the open file, and lie in the block whole, with
// the byte behind their end: such a line is taken here, where it lies, or else nothing.
bool read_line_in_block(const listed_file& file, size_t width, std::string_view& text) {
  if (sources.open_file != &file || sources.position != file.line_starts.back()) return false;
  const std::string_view bytes{sources.block + sources.block_taken,
                               sources.block_filled - sources.block_taken};
  const size_t end = line_end_in(bytes);
  if (end + 1 >= bytes.size()) return false;
  text = bytes.substr(0, std::min(end, width != 0 ? width - 1 : 0));
  take_bytes(end + line_end_size(bytes[end], bytes[end + 1]));
  return true;
}

}  // namespace

listed_file& listing_file_info(std::string_view name) {
  const size_t number = sources.names.add(name);
  if (number == sources.files.size()) sources.files.emplace_back().number = number;
  listed_file& file = sources.files[number];

  // A later spelling of the name may be the one that leads to the file.
  if (const std::string_view best = sources.names.names()[number]; file.file_name != best) {
    file.file_name = best;
    file.can_be_read_again = can_be_read_again(best);
  }
  return file;
}

listed_file& listed_file_numbered(uint32_t number) { return sources.files[number]; }

std::string_view listing_read_source_line(listed_file& file, size_t width) {
  if (std::string_view text; read_line_in_block(file, width, text)) {
    ++file.line_number;
    file.line_starts.push_back(sources.position);
    file.at_end = false;
    return text;
  }
  if (!seek_source(file, file.line_starts.back())) {
    file.at_end = true;
    return {};
  }
  const source_line line = read_line(width);
  ++file.line_number;
  file.line_starts.push_back(sources.position);
  file.at_end = line.ends_file;

  constexpr std::string_view end_mark = "...";
  if (!line.ends_file || line.length + end_mark.size() >= width) return line.text;
  sources.line += end_mark;  // a last line is never handed out in place
  return sources.line;
}

std::string_view listing_reread_source_line(listed_file& file, uint32_t line, size_t width) {
  if (seek_source(file, file.line_starts[line - 1])) {
    const source_line again = read_line(width);
    if (!again.ends_file) return again.text;
  }
  kel_warn("unable to rebuffer file: %s\n", file.file_name);
  return {};
}

void listing_keep_source_text(std::string_view name, uint64_t offset, std::string_view bytes) {
  if (!settings.listing_options.has(listing_assembly) || name == standard_input_name) return;
  listed_file& file = listing_file_info(name);
  if (!std::exchange(file.is_kept, true)) {
    struct stat status {};
    if (stat(std::string{name}.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      file.kept_text.reserve(static_cast<size_t>(status.st_size) + vector_size);
    }
  }
  if (offset > file.kept_size || offset + bytes.size() <= file.kept_size) return;
  const std::string_view unseen = bytes.substr(file.kept_size - offset);
  file.kept_text.insert(file.kept_text.end(), unseen.begin(), unseen.end());
  file.kept_size += unseen.size();
}

void listing_close_source() {
  sources.stream.reset();
  sources.block = sources.stream_block.data();
  sources.open_file = nullptr;
  sources.position = 0;
  forget_block(0);
}

}  // namespace kel
