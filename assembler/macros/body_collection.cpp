// A body is read statement by statement, and only each one's directive is looked at, to count the
// nesting of blocks. Line markers are obeyed at once, since they describe the file and not the
// body.

#include "assembler/macros/body_collection.h"

#include <algorithm>
#include <array>

#include "assembler/directives/source_directives.h"
#include "assembler/directives/statement_end.h"
#include "assembler/input/cursor.h"
#include "assembler/input/input_stack.h"
#include "assembler/macro_modes.h"
#include "assembler/macros/macro_text.h"

namespace kel {
namespace {

constexpr std::array<std::string_view, 6> repeat_directives{"IRPC", "IRP",  "IREPC",
                                                            "IREP", "REPT", "REP"};
constexpr std::string_view line_marker_directive = "linefile";

// Appends the next statement, and returns the character that ended it.
std::optional<char> append_next_line(string_buffer& body) {
  bool has_text = true;
  while (has_text && input_position >= input_limit) has_text = input_scrub_next_buffer();
  if (input_position[-1] == '\n') bump_line_counters();
  if (!has_text) return std::nullopt;

  body.append(take_rest_of_statement());
  return input_position < input_limit ? *input_position++ : '\n';
}

MacroText skip_labels(MacroText line) {
  MacroText ahead = line;
  for (ahead.skip_white(); !ahead.take_name().empty(); line = ahead) {
    ahead.skip_white();
    if (!ahead.accept(':')) break;
  }
  return line;
}

// The statement from its directive's name on; empty when it has no directive.
std::string_view directive_text(MacroText statement) {
  statement.skip_white();
  return statement.accept('.') || macro_modes.mri ? statement.rest() : std::string_view{};
}

bool starts_with_keyword(std::string_view text, std::string_view keyword) {
  return util::starts_with_ignoring_case(text, keyword) &&
         !has_lexical_class(MacroText{text}.peek(keyword.size()),
                            lexical_name_part | lexical_name_end);
}

bool opens_block(std::string_view directive, block_keywords keywords) {
  const auto is_named = [&](std::string_view name) { return starts_with_keyword(directive, name); };
  if (!util::equal_ignoring_case(keywords.end, repeat_keywords.end))
    return is_named(keywords.start);
  return std::any_of(repeat_directives.begin(), repeat_directives.end(), is_named);
}

}  // namespace

std::optional<string_buffer> macro_collect_body(block_keywords keywords) {
  string_buffer body;
  for (size_t depth = 1;;) {
    const size_t line_start = body.size();
    const std::optional<char> line_end = append_next_line(body);
    if (!line_end) return std::nullopt;

    const MacroText statement = skip_labels(MacroText{body.view().substr(line_start)});
    const size_t statement_start = body.size() - statement.rest().size();
    const std::string_view directive = directive_text(statement);
    if (opens_block(directive, keywords)) {
      ++depth;
    } else if (starts_with_keyword(directive, keywords.end) && --depth == 0) {
      body.set_size(statement_start);
      return body;
    } else if (util::starts_with_ignoring_case(directive, line_marker_directive)) {
      const size_t operands = body.size() - directive.size() + line_marker_directive.size();
      const TemporaryInput input{body.terminate() + operands};
      s_linefile(0);
      body.set_size(statement_start);
    }
    body.append(*line_end);
  }
}

}  // namespace kel
