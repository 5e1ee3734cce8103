// None of these stores anything. They set the position that messages and debugging information
// give.

#include "assembler/directives/source_directives.h"

#include <optional>
#include <string>

#include "assembler/debug_info_hooks.h"
#include "assembler/dependency_file.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/input/input_stack.h"
#include "assembler/notes.h"
#include "assembler/output_file.h"
#include "assembler/settings.h"
#include "object-library/core/file.h"
#include "object-library/core/target.h"

namespace kel {
namespace {

// The numbers that a preprocessor writes behind the file name of a line marker.
enum marker_flag : kel_value {
  flag_enters_file = 1,
  flag_returns_to_file = 2,
  flag_system_header = 3,
  flag_c_linkage = 4,
};

// Both views are read again at .endfunc, long after the statement that named them, so
// begin_function fills them from notes_copy rather than from the input text.
struct function_names {
  std::string_view name;
  std::string_view label;
};

// Set between .func and .endfunc. There is one slot, so functions cannot nest.
constinit std::optional<function_names> open_function;

// Reads numbers until none follows. The first of flags 1 and 2 decides the result: "1 2" gives
// enters_file and warns about the 2, while "1 1" passes without a warning. Flags 3 and 4 are
// accepted but change nothing.
line_marker read_marker_flags() {
  line_marker marker = line_marker::plain;
  while (const std::optional<kel_value> flag = parse_optional_number()) {
    if (*flag == flag_enters_file || *flag == flag_returns_to_file) {
      const line_marker given =
          *flag == flag_enters_file ? line_marker::enters_file : line_marker::returns_to_file;
      if (marker == line_marker::plain) marker = given;
      if (marker != given) kel_warn("incompatible flag %i in line directive", *flag);
    } else if (*flag != flag_system_header && *flag != flag_c_linkage) {
      kel_warn("unsupported flag %i in line directive", *flag);
    }
  }
  return marker;
}

// A marker gives the number of the next line, so the current one has the number before it.
std::optional<int32_t> line_before(kel_value next_line) {
  if (as_signed(next_line) >= 0) return as_signed(next_line) - 1;
  kel_warn("line numbers must be positive; line number %d rejected", next_line);
  return std::nullopt;
}

// A line that only looks like a marker is a comment, and gets no message.
void obey_line_marker() {
  const std::optional<kel_value> next_line = parse_optional_number();
  const std::optional<int32_t> line = next_line ? line_before(*next_line) : std::nullopt;
  skip_blank();
  // A number without a quoted name behind it, as in "# 12 apples", ends here with no effect.
  if (!line || *input_position != '"') return;
  const char* file = copy_quoted_string()->data();
  const line_marker marker = read_marker_flags();
  // The position changes only if nothing follows the flags. For `# 12 "a.c" 1` the call gets a.c,
  // 11 and enters_file; with another word behind the 1 the line is dropped.
  if (at_statement_end()) new_logical_line_flags(file, *line, marker);
}

// With a leading character of '_', main becomes _main; a target without one uses the name itself.
std::string default_function_label(std::string_view name) {
  const char leading = output_file->target->symbol_leading_char;
  return leading != '\0' ? util::format("%c%s", leading, name) : std::string{name};
}

void begin_function() {
  if (open_function) {
    kel_error(".endfunc missing for previous .func");
    // Moves to the statement end, so that the check in s_func does not report the unread operands
    // as junk as well.
    skip_rest_of_statement();
    return;
  }
  const std::string_view name = notes_copy(expr_get_symbol_name());
  const std::string_view label = accept_comma() ? notes_copy(expr_get_symbol_name())
                                                : notes_copy(default_function_label(name));
  // Only stabs output gets an entry here, but the function is recorded for every format, so that
  // unpaired .func and .endfunc are always reported.
  if (settings.debug_info_kind == debug_format::stabs) stab_begin_function(name, label);
  open_function = {name, label};
}

void end_function() {
  if (!open_function) {
    kel_error("missing .func");
    skip_rest_of_statement();
    return;
  }
  if (settings.debug_info_kind == debug_format::stabs) {
    stab_end_function(open_function->name, open_function->label);
  }
  open_function.reset();
}

}  // namespace

void s_file(int form) {
  const std::optional<std::string_view> name = copy_quoted_string();
  if (!name) return;
  const bool changed =
      new_logical_line_flags(name->data(), no_logical_line, line_marker::name_only);
  require_end_of_statement();
  // The preprocessor form registers the name only when it changed the logical file; the plain form
  // registers it each time.
  if (changed || form != from_preprocessor) register_dependency_hook(name->data());
}

void s_linefile(int form) {
  // The plain form takes a whole line marker with file name and flags, whereas the preprocessor
  // form takes a line number alone and passes no file name.
  if (form != from_preprocessor) {
    obey_line_marker();
    skip_rest_of_statement();
    return;
  }
  if (const auto line = line_before(parse_absolute_value())) new_logical_line(nullptr, *line);
  require_end_of_statement();
}

void s_func(int boundary) {
  if (boundary == function_start) {
    begin_function();
  } else {
    end_function();
  }
  require_end_of_statement();
}

}  // namespace kel
