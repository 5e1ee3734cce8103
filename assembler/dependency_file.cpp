// The rule is built in memory, with each name quoted for make and long lines wrapped, and written
// in one piece. The file that was met last comes first.

#include "assembler/dependency_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "assembler/format_hooks.h"
#include "assembler/input/distinct_files.h"
#include "assembler/messages/messages.h"
#include "assembler/settings.h"
#include "assembler/staged_output.h"
#include "utility-library/characters.h"

namespace kel {

namespace {

constexpr size_t line_width = 69;

struct {
  std::optional<std::string> file_name;
  DistinctFiles prerequisites;
  StagedOutput output{output_role::companion};
} dependencies;

// To make, backslashes are special only in front of a blank, and the name's end is one. A '#'
// would begin a comment, and a '$' a variable.
std::string depend_quote_name(std::string_view name) {
  std::string quoted;
  size_t backslashes = 0;
  for (const char c : name) {
    if (util::is_blank(c)) quoted.append(backslashes + 1, '\\');
    if (c == '#') quoted += '\\';
    if (c == '$') quoted += '$';
    quoted += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return quoted.append(backslashes, '\\');
}

struct make_rule {
  std::string text;
  size_t column = 0;
};

void depend_write_wrapped(make_rule& rule, std::string_view name) {
  const std::string word = depend_quote_name(name);
  if (word.empty()) return;
  if (rule.column > 0 && rule.column + word.size() > line_width) {
    rule.text += " \\\n ";
    rule.column = 0;
  } else {
    rule.text += ' ';
    ++rule.column;
  }
  rule.text += word;
  rule.column += word.size();
}

// No quoting lets make read a newline in a name.
bool can_be_written(std::string_view name) { return name.find('\n') == std::string_view::npos; }

bool all_can_be_written() {
  const std::vector<std::string_view>& names = dependencies.prerequisites.names();
  return can_be_written(settings.requested_output_name) &&
         std::all_of(names.begin(), names.end(), can_be_written);
}

std::string rule_text() {
  make_rule rule{.text = depend_quote_name(settings.requested_output_name) + ':'};
  rule.column = rule.text.size();
  const std::vector<std::string_view>& names = dependencies.prerequisites.names();
  for (auto name = names.rbegin(); name != names.rend(); ++name) depend_write_wrapped(rule, *name);
  return rule.text + '\n';
}

}  // namespace

void depend_start(std::string_view file_name) { dependencies.file_name = file_name; }

const char* depend_file_name() {
  return dependencies.file_name ? dependencies.file_name->c_str() : nullptr;
}

void depend_register_file(std::string_view name) {
  note_file_read(name);
  if (dependencies.file_name) dependencies.prerequisites.add(name);
}

// A name from ".file" need not be that of a file that is read.
void register_dependency_hook(std::string_view name) {
  if (dependencies.file_name) dependencies.prerequisites.add(name);
  coff_app_file(name);
}

// A rule that is not complete would be worse than none, so a failure to write is an error.
void depend_print_file() {
  if (!dependencies.file_name) return;
  const std::string& name = *dependencies.file_name;
  if (!all_can_be_written()) {
    return kel_error("a file name that holds a newline can't be written to `%s'", name);
  }
  StagedOutput& output = dependencies.output;
  std::FILE* stream = output.open(name.c_str()) ? std::fopen(output.written_name(), "w") : nullptr;
  if (stream == nullptr) {
    output.discard();
    return kel_warn("can't open `%s' for writing", name);
  }
  const bool written = util::print(stream, "%s", rule_text());
  if (std::fclose(stream) != 0 || !written) {
    output.discard();
    kel_error("can't close `%s'", name);
  }
}

}  // namespace kel
