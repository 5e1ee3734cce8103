// Response files are expanded in place, and the same index is then looked at again, so nesting
// needs no recursion. A budget on the number of expansions ends files that name each other.

#include "utility-library/arguments.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "utility-library/characters.h"
#include "utility-library/files.h"
#include "utility-library/format.h"
#include "utility-library/process.h"

namespace util {
namespace {

constexpr int response_file_budget = 2000;

bool is_quote(char c) { return c == '\'' || c == '"'; }

void skip_space(std::string_view& text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
}

std::string take_argument(std::string_view& text) {
  std::string argument;
  char open_quote = '\0';
  bool escaped = false;
  for (; !text.empty(); text.remove_prefix(1)) {
    const char c = text.front();
    if (escaped) {
      argument += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (open_quote == '\0' && is_space(c)) {
      break;
    } else if (open_quote == '\0' ? is_quote(c) : c == open_quote) {
      open_quote = open_quote == '\0' ? c : '\0';
    } else {
      argument += c;
    }
  }
  return argument;
}

// The file's text up to its first NUL, with CR LF read as LF.
std::optional<std::string> read_response_file(const char* name) {
  const OwnedStream stream{std::fopen(name, "rb")};
  if (stream == nullptr || std::fseek(stream.get(), 0, SEEK_END) != 0) return std::nullopt;
  long remaining = std::ftell(stream.get());
  if (remaining < 0 || std::fseek(stream.get(), 0, SEEK_SET) != 0) return std::nullopt;

  std::string text;
  for (; remaining > 0; --remaining) {
    const int c = std::getc(stream.get());
    if (c == EOF || c == '\0') break;
    if (c == '\n' && text.ends_with('\r')) text.pop_back();
    text += static_cast<char>(c);
  }
  if (std::ferror(stream.get()) != 0) return std::nullopt;
  return text;
}

[[noreturn]] void give_up(FormatText message, const ArgumentVector& arguments) {
  print(stderr, message, arguments[0]);
  exit_with_cleanup(EXIT_FAILURE);
}

// What the response file holds; nothing when the argument is to stay.
std::optional<ArgumentVector> arguments_from(const char* name, const ArgumentVector& arguments) {
  struct stat status {};
  if (stat(name, &status) != 0) return std::nullopt;
  if (S_ISDIR(status.st_mode)) give_up("%s: error: @-file refers to a directory\n", arguments);
  const auto text = read_response_file(name);
  if (!text) return std::nullopt;
  return std::all_of(text->begin(), text->end(), is_space) ? ArgumentVector{} : argv_build(*text);
}

}  // namespace

ArgumentVector argv_build(std::string_view text) {
  ArgumentVector arguments;
  skip_space(text);
  do {
    arguments.push_back(take_argument(text));
    skip_space(text);
  } while (!text.empty());
  return arguments;
}

ArgumentVector argv_duplicate(const char* const* vector) {
  ArgumentVector arguments;
  for (; vector != nullptr && *vector != nullptr; ++vector) arguments.emplace_back(*vector);
  return arguments;
}

bool argv_write(std::span<const std::string> arguments, std::FILE* stream) {
  if (stream == nullptr) return false;
  for (const std::string& argument : arguments) {
    std::string line = argument.empty() ? "\"\"" : "";
    for (const char c : argument) {
      if (is_space(c) || is_quote(c) || c == '\\') line += '\\';
      line += c;
    }
    if (!print(stream, "%s\n", line)) return false;
  }
  return true;
}

void argv_expand_at_files(ArgumentVector& arguments) {
  int budget = response_file_budget;
  for (auto at = arguments.begin() + (arguments.empty() ? 0 : 1); at != arguments.end();) {
    std::optional<ArgumentVector> inserted;
    if (at->starts_with('@')) {
      if (--budget == 0) give_up("%s: error: too many @-files encountered\n", arguments);
      inserted = arguments_from(at->c_str() + 1, arguments);
    }
    at = inserted ? arguments.insert(arguments.erase(at), inserted->begin(), inserted->end())
                  : at + 1;
  }
}

}  // namespace util
