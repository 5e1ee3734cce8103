// The current input is one record, and those beneath it wait in a stack. A buffer starts with a
// newline of its own, so that the reader can always look one character back.

#include "assembler/input/input_stack.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "assembler/conditional_hooks.h"
#include "assembler/input/cursor.h"
#include "assembler/input/scrubber.h"
#include "assembler/input/source_file.h"
#include "assembler/listing_hooks.h"
#include "assembler/settings.h"
#include "utility-library/file_names.h"

namespace kel {
namespace {

constexpr int max_macro_nesting = 100;
constexpr size_t max_include_nesting = 1000;

struct line_counters {
  const char* physical_file = nullptr;
  line_numbers lines;
  const char* logical_file_name = nullptr;

  source_position physical() const { return {physical_file, lines.physical}; }
};

struct input_stack_entry {
  line_counters where;
  std::unique_ptr<SourceFile> file;  // null for a text
  text_origin origin = text_origin::insertion;

  // The reader has the whole lines. A NUL hides the start of the partial line behind them.
  string_buffer buffer;
  size_t whole_lines_end = 0;
  char partial_line_saved_char = '\0';

  char* resume_position = nullptr;
};

constinit struct {
  input_stack_entry current;
  std::vector<input_stack_entry> suspended;
} inputs;

// Points the line counting at the current input, which is a file or not.
void place_line_counters() {
  current_line_numbers =
      inputs.current.file == nullptr ? &uncounted_lines : &inputs.current.where.lines;
}

// Gives the reader the buffer up to `end`, with the bytes behind it that may be read.
void hand_out(size_t end) {
  input_stack_entry& input = inputs.current;
  constexpr size_t readable_behind_text = input_readable_behind_limit + 1;
  input.buffer.grow(readable_behind_text);
  std::memset(input.buffer.end(), 0, readable_behind_text);
  char* text = input.buffer.terminate();
  input.whole_lines_end = end;
  input.partial_line_saved_char = std::exchange(text[end], '\0');
  input_position = text + 1;
  input_limit = text + end;
}

void start_with_empty_buffer() {
  inputs.current.buffer = string_buffer{"\n"};
  hand_out(1);
}

void open_file(const char* name) {
  input_stack_entry& input = inputs.current;
  start_with_empty_buffer();
  input.file = std::make_unique<SourceFile>(name, !settings.no_input_scrubbing);
  input.where.physical_file = input.file->name();
  input.where.lines.physical = 0;
  place_line_counters();
}

// The new input starts at the position of the one that it suspends.
void input_scrub_push() {
  inputs.current.resume_position = input_position;
  inputs.suspended.push_back(std::move(inputs.current));
  inputs.current = {.where = inputs.suspended.back().where};
  place_line_counters();
}

void input_scrub_pop() {
  input_stack_entry& input = inputs.current;
  if (input.file == nullptr) --macro_nesting;
  input = std::move(inputs.suspended.back());
  inputs.suspended.pop_back();
  input_position = input.resume_position;
  input_limit = input.buffer.begin() + input.whole_lines_end;
  place_line_counters();
}

// Hands out the next whole lines of the current file. False when none are left.
bool read_next_lines() {
  input_stack_entry& input = inputs.current;
  string_buffer& buffer = input.buffer;
  buffer.begin()[input.whole_lines_end] = input.partial_line_saved_char;
  buffer.erase(1, input.whole_lines_end - 1);

  for (size_t kept = buffer.size(); input.file->append_next_piece(buffer); kept = buffer.size()) {
    const size_t line_end = buffer.view().substr(kept).rfind('\n');
    if (line_end == std::string_view::npos) continue;
    hand_out(kept + line_end + 1);
    return true;
  }

  const bool has_partial_line = buffer.size() > 1;
  if (has_partial_line) {
    kel_warn("end of file not at end of a line; newline inserted");
    buffer.append('\n');
  }
  hand_out(buffer.size());
  return has_partial_line;
}

// False when there is no input beneath to resume.
bool finish_current_input() {
  if (inputs.current.file != nullptr) {
    listing_newline();
  } else if (inputs.current.origin == text_origin::expansion) {
    cond_finish_check(macro_nesting);
  }
  if (inputs.suspended.empty()) return false;
  input_scrub_pop();
  return true;
}

}  // namespace

void input_scrub_new_file(const char* name) { open_file(*name == '\0' ? nullptr : name); }

void input_scrub_close() {
  while (!inputs.suspended.empty()) input_scrub_pop();
  inputs.current.file.reset();
  place_line_counters();
  inputs.current.where.lines = {};
  start_with_empty_buffer();
}

bool input_scrub_next_buffer() {
  return (inputs.current.file != nullptr && read_next_lines()) || finish_current_input();
}

void input_insert_file(const char* name) {
  if (inputs.suspended.size() - macro_nesting >= max_include_nesting) {
    kel_fatal(".include nested more than %u deep: does a file include itself?",
              static_cast<unsigned>(max_include_nesting));
  }
  input_scrub_push();
  inputs.current.where.logical_file_name = nullptr;
  inputs.current.where.lines.logical = no_logical_line;
  open_file(name);
}

void input_scrub_include_buffer(string_buffer text, text_origin origin) {
  if (macro_nesting > max_macro_nesting) kel_fatal("macros nested too deeply");
  ++macro_nesting;
  input_scrub_push();

  input_stack_entry& input = inputs.current;
  input.origin = origin;
  if (!text.view().starts_with('\n')) input.buffer.append('\n');
  string_buffer_append_scrubbed(input.buffer, text);
  hand_out(input.buffer.size());
}

void input_insert_line(std::string_view text) {
  input_scrub_include_buffer(string_buffer{text}, text_origin::insertion);
}

void input_scrub_abandon() {
  input_position = input_limit;
  finish_current_input();
}

bool input_scrub_any_file_seen() { return inputs.current.where.physical_file != nullptr; }
source_position input_scrub_physical_where() { return inputs.current.where.physical(); }

source_position kel_where() {
  const line_counters& where = inputs.current.where;
  if (where.logical_file_name == nullptr || where.lines.logical < 0) return where.physical();
  return {where.logical_file_name, static_cast<uint32_t>(where.lines.logical)};
}

bool new_logical_line_flags(const char* file, int32_t line, line_marker marker) {
  kel_check(marker != line_marker::name_only || line == no_logical_line);
  line_counters& where = inputs.current.where;
  if (line >= 0) where.lines.logical = line;
  if (file == nullptr) return false;

  if (line == no_logical_line && *file == '\0' && marker == line_marker::returns_to_file) {
    where.logical_file_name = where.physical_file;
    where.lines.logical = static_cast<int32_t>(where.lines.physical);
    return false;
  }
  if (where.logical_file_name != nullptr && util::file_name_equal(where.logical_file_name, file)) {
    return false;
  }
  where.logical_file_name = file;
  return true;
}

bool new_logical_line(const char* file, int32_t line) {
  return new_logical_line_flags(file, line, line_marker::plain);
}

}  // namespace kel
