// Cutting up lines, and failing.

#include "assembler/config/x86/tables/generator/text.h"

#include <cstdio>
#include <cstdlib>

namespace kel::x86::generator {

// Writes, for example, "file:3: error: unknown family `x'". _Exit then leaves without running
// destructors or exit handlers.
void fail(std::string_view place, std::string_view problem, std::string_view subject) {
  std::string message{place};
  message.append(": error: ").append(problem).append(" `").append(subject).append("'\n");
  std::fputs(message.c_str(), stderr);
  std::_Exit(EXIT_FAILURE);
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, text.find(separator));
    // The last piece has no separator behind it, so the length is capped to keep remove_prefix
    // within the text.
    text.remove_prefix(std::min(text.size(), piece.size() + separator.size()));
    // Dropping \r lets files with CRLF line ends read the same.
    const size_t first = piece.find_first_not_of(" \r");
    if (first == std::string_view::npos) continue;
    pieces.emplace_back(piece.substr(first, piece.find_last_not_of(" \r") + 1 - first));
  }
  return pieces;
}

bool remove_prefix(std::string& text, std::string_view part) {
  // As the text starts with the part, the first match that remove_anywhere finds is the one at 0.
  return text.starts_with(part) && remove_anywhere(text, part);
}

bool remove_anywhere(std::string& text, std::string_view part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return false;
  text.erase(at, part.size());
  return true;
}

}  // namespace kel::x86::generator
