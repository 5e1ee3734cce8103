// The source text as one stream of buffers that each hold whole lines. An included file, a macro
// expansion or a repeat body is pushed in the middle of the input that asks for it and popped when
// it ends; every input owns its buffer, so the one beneath resumes exactly where it stopped.
//
// The position is kept twice: the physical file and line, and the logical ones that line markers
// declare. Messages use the logical position when there is one.

#pragma once

#include <cstdint>
#include <string_view>

#include "assembler/input/string_buffer.h"
#include "assembler/messages/messages.h"

namespace kel {

inline constexpr char standard_input_name[] = "{standard input}";

// The number of macro expansions, repeat bodies and inserted texts being read.
inline constinit int macro_nesting = 0;

// Starts a file of the command line; the empty name is standard input. Names that are given to
// this module must last for the whole run.
void input_scrub_new_file(const char* name);

// Ends that file, and whatever it was in the middle of.
void input_scrub_close();

// Moves the cursor to the next buffer, which may be empty. False when the file is at its end.
bool input_scrub_next_buffer();

// The bytes behind the NUL at the limit of a buffer that can still be read, so that a scan of the
// buffer by words or vectors need not test for the limit: the NUL stops it, and what it read behind
// that is left out.
inline constexpr size_t input_readable_behind_limit = 32;

enum class text_origin { expansion, insertion };

// Suspend the current input at the cursor, and move the cursor to the start of the new one. The
// text is scrubbed into a copy. An expansion must close the conditionals that it opens.
void input_insert_file(const char* name);
void input_scrub_include_buffer(string_buffer text, text_origin origin);
void input_insert_line(std::string_view text);

// Leaves the innermost input, wherever in it the cursor is, and resumes the one beneath.
void input_scrub_abandon();

bool input_scrub_any_file_seen();
source_position input_scrub_physical_where();

inline constexpr int32_t no_logical_line = -1;

// The line of a file, and the line that line markers declare it to be, if they do.
struct line_numbers {
  uint32_t physical = 0;
  int32_t logical = no_logical_line;
};

// Where the lines of the current input are counted. The reader counts every line, so this is read
// without a call, and without a test for a text: the lines of a text all have the position of its
// call, and are counted in numbers that nothing reads, whose logical line never moves.
inline constinit line_numbers uncounted_lines;
inline constinit line_numbers* current_line_numbers = &uncounted_lines;

// Counts a line. A logical line that is unknown, or that cannot grow, stays as it is.
inline void bump_line_counters() {
  line_numbers& lines = *current_line_numbers;
  ++lines.physical;
  if (static_cast<uint32_t>(lines.logical) < static_cast<uint32_t>(INT32_MAX)) ++lines.logical;
}

// What a line marker says besides its file and line.
enum class line_marker { plain, name_only, enters_file, returns_to_file };

// Declares the current line, unless that is negative, and file, unless that is null. True when the
// file differs from the one declared before.
bool new_logical_line_flags(const char* file, int32_t line, line_marker marker);
bool new_logical_line(const char* file, int32_t line);

}  // namespace kel
