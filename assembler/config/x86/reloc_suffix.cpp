#include "assembler/config/x86/reloc_suffix.h"

#include <cstring>

#include "assembler/config/x86/syntax/intel_simplify.h"
#include "assembler/config/x86/syntax/intel_words.h"
#include "assembler/expressions/parser.h"
#include "assembler/input/cursor.h"
#include "assembler/messages/messages.h"

namespace kel::x86 {
namespace {

constexpr std::string_view section_relative_word = "SECREL32";

bool ends_operand(char c) { return is_statement_end(c) || c == ','; }

void check_relocated_value(const expression& value, qiv::qiv_reloc_code code,
                           std::string_view text) {
  if (is_missing(value) || value.op == expr_op::constant || value.op == expr_op::register_ ||
      value.op == expr_op::big) {
    kel_error("missing or invalid expression `%s'", text);
  } else if ((code == qiv::QIV_RELOC_386_PLT32 || code == qiv::QIV_RELOC_X86_64_PLT32) &&
             value.op != expr_op::symbol) {
    kel_error("invalid PLT expression `%s'", text);
  }
}

}  // namespace

std::optional<reloc_suffix> parse_reloc_suffix() {
  const char* const at = input_position + std::strcspn(input_position, "@,;\n");
  if (*at != '@') return std::nullopt;
  const char* end = at;
  while (!ends_operand(*end)) ++end;
  std::string_view rest{at + 1, end + 1};
  if (!util::starts_with_ignoring_case(rest, section_relative_word)) return std::nullopt;
  rest.remove_prefix(section_relative_word.size());

  // The blank keeps what follows from joining the symbol's name.
  const std::string_view before{input_position, static_cast<size_t>(at - input_position)};
  std::string text;
  text.reserve(before.size() + 1 + rest.size());
  text += before;
  if (rest.front() != '\0' && rest.front() != ' ') text += ' ';
  text += rest;
  return reloc_suffix{qiv::QIV_RELOC_32_SECREL, before.size(), section_relative_word.size(),
                      std::move(text)};
}

qiv::qiv_reloc_code i386_data_expression(expression& result, size_t size) {
  const IntelOperandScope scope;
  std::optional<reloc_suffix> suffix = size == 4 ? parse_reloc_suffix() : std::nullopt;
  if (suffix) {
    char* const start = std::exchange(input_position, suffix->text.data());
    result = parse_expression();
    input_position = start;
    while (!ends_operand(*input_position)) ++input_position;
    check_relocated_value(result, suffix->code, input_since(start));
  } else {
    result = parse_expression();
  }
  i386_intel_simplify(result);
  return suffix ? suffix->code : qiv::QIV_RELOC_NONE;
}

}  // namespace kel::x86
