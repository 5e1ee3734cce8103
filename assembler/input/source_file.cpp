// A file is read in blocks, and cut after the last whole line of each; the rest waits for the next.

#include "assembler/input/source_file.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include "assembler/input/input_stack.h"
#include "assembler/listing_hooks.h"
#include "assembler/messages/messages.h"
#include "utility-library/characters.h"
#include "utility-library/files.h"

namespace kel {
namespace {

constexpr size_t npos = std::string_view::npos;

// Drops each CR that stands before an LF in the first `length` bytes; returns how many remain.
size_t drop_carriage_returns(string_buffer& text, size_t length) {
  size_t kept = text.view().substr(0, length).find('\r');
  if (kept == npos) return length;
  char* bytes = text.begin();
  for (size_t i = kept; i < length; ++i) {
    if (bytes[i] != '\r' || i + 1 == length || bytes[i + 1] != '\n') bytes[kept++] = bytes[i];
  }
  text.erase(kept, length - kept);
  return kept;
}

bool starts_with_word(std::string_view text, std::string_view word) {
  return text.starts_with(word) && text.size() > word.size() && util::is_space(text[word.size()]);
}

}  // namespace

SourceFile::SourceFile(const char* name, bool scrubbed)
    : name_(name == nullptr ? standard_input_name : name),
      stream_(name == nullptr ? stdin : std::fopen(name, "re")),
      scrubbed_(scrubbed) {
  if (stream_ == nullptr) {
    kel_error("can't open %s for reading: %s", name, util::error_text(errno));
    return;
  }
  read_block();
  obey_first_line();
}

bool SourceFile::append_next_piece(string_buffer& out) {
  if (exhausted_) return false;
  do {
    const size_t length = drop_carriage_returns(raw_, read_whole_lines());
    if (scrubbed_) {
      scrubber_.scrub(raw_, length, out);
    } else {
      out.append(raw_.view().substr(0, length));
    }
    raw_.erase(0, length);
    exhausted_ = stream_ == nullptr;
  } while (!exhausted_ && scrubber_.in_string());
  if (exhausted_) scrubber_.finish(out);
  return true;
}

void SourceFile::read_block() {
  raw_.grow(input_file_buffer_size);
  const size_t count = std::fread(raw_.end(), 1, input_file_buffer_size, stream_);
  listing_keep_source_text(name_, bytes_read_, {raw_.end(), count});
  bytes_read_ += count;
  raw_.set_size(raw_.size() + count);
  if (count == input_file_buffer_size) return;
  if (std::ferror(stream_) != 0) {
    kel_error("can't read from %s: %s", name_, util::error_text(errno));
  }
  close();
}

// A compiler starts canonical output with "#NO_APP"; "#APP" asks for scrubbing in spite of "-f".
// Any first line that begins like one of these is dropped, as far as it is looked at.
void SourceFile::obey_first_line() {
  constexpr size_t examined_length = 81;
  const std::string_view start = raw_.view().substr(0, examined_length);
  if (!start.starts_with("#N") && !start.starts_with("#A")) return;
  if (starts_with_word(start, "#NO_APP")) scrubbed_ = false;
  if (starts_with_word(start, "#APP")) scrubbed_ = true;

  if (const size_t line_end = start.find('\n'); line_end != npos) {
    raw_.erase(0, line_end);
  } else {
    raw_.erase(1, start.size() - 1);
  }
}

// The number of raw bytes that are whole lines, or at the end of the file all of them.
size_t SourceFile::read_whole_lines() {
  for (size_t searched = 0; stream_ != nullptr; read_block()) {
    const size_t line_end = raw_.view().substr(searched).rfind('\n');
    if (line_end != npos) return searched + line_end + 1;
    searched = raw_.size();
  }
  return raw_.size();
}

void SourceFile::close() {
  std::FILE* stream = std::exchange(stream_, nullptr);
  if (stream != nullptr && stream != stdin && std::fclose(stream) != 0) {
    kel_warn("can't close %s: %s", name_, util::error_text(errno));
  }
}

}  // namespace kel
