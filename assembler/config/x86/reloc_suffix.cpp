#include "assembler/config/x86/reloc_suffix.h"

#include "assembler/input/cursor.h"

namespace kel::x86 {
namespace {

constexpr std::string_view section_relative_word = "SECREL32";

bool ends_operand(char c) { return is_statement_end(c) || c == ','; }

}  // namespace

std::optional<reloc_suffix> parse_reloc_suffix() {
  const char* at = input_position;
  for (; *at != '@'; ++at) {
    if (ends_operand(*at)) return std::nullopt;
  }
  const char* end = at;
  while (!ends_operand(*end)) ++end;
  std::string_view rest{at + 1, end + 1};
  if (!util::starts_with_ignoring_case(rest, section_relative_word)) return std::nullopt;
  rest.remove_prefix(section_relative_word.size());

  // The blank keeps what follows from joining the symbol's name.
  const std::string_view before{input_position, static_cast<size_t>(at - input_position)};
  std::string text{before};
  if (rest.front() != '\0' && rest.front() != ' ') text += ' ';
  text += rest;
  return reloc_suffix{qiv::QIV_RELOC_32_SECREL, before.size(), section_relative_word.size(), text};
}

}  // namespace kel::x86
