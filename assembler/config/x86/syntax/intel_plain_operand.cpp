#include "assembler/config/x86/syntax/intel_plain_operand.h"

#include <bit>

#include "assembler/config/x86/syntax/addresses.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/config/x86/syntax/intel_words.h"
#include "assembler/config/x86/syntax/plain_number.h"
#include "assembler/config/x86/syntax/register_names.h"

namespace kel::x86 {
namespace {

// Each of these returns the text behind what it has read and a blank, or null.

char* read_address_register(char* text, const reg_entry*& result) {
  if (*text != '%' && !target.allow_naked_reg) return nullptr;
  const parsed_register named = parse_register_name(text);
  if (!named || !named.reg->type.is(reg_class::general) || !named.reg->type.has(op::dword)) {
    return nullptr;
  }
  result = named.reg;
  return after_blank(named.end);
}

char* read_index(char* text, intel_state& parts) {
  if (text[1] == '*') {
    const kel_value factor = text[0] - '0';
    if (!is_scale_factor(factor)) return nullptr;
    parts.log2_scale = std::countr_zero(factor);
    text += 2;
  }
  text = read_address_register(text, parts.index);
  return text != nullptr && parts.index->type.has(op::base_index) ? text : nullptr;
}

char* read_offset(char* sign, kel_value& offset) {
  const plain_number number = scan_plain_number(after_blank(sign + 1));
  offset = *sign == '-' ? -number.value : number.value;
  return number.end;
}

char* read_address(char* text, kel_value& offset, intel_state& parts) {
  text = read_address_register(text, parts.base);
  if (text != nullptr && *text == '+') {
    char* const term = after_blank(text + 1);
    if (*term == '\0') return nullptr;
    if (!util::is_digit(*term) || term[1] == '*') text = read_index(term, parts);
  }
  return text != nullptr && (*text == '+' || *text == '-') ? read_offset(text, offset) : text;
}

}  // namespace

bool read_plain_operand(char* start, const char* end, expression& value, intel_state& parts) {
  if (const plain_number number = scan_plain_number(start); number.end == end) {
    value = constant_expression(number.value);
    return true;
  }
  if (end[-1] != ']') return false;

  intel_state address{.is_mem = true};
  char* text = *start == '[' ? start : read_size_operator(start, address.op_modifier);
  if (text == nullptr || *text != '[') return false;
  kel_value offset = 0;
  if (read_address(text + 1, offset, address) != end - 1) return false;
  value = constant_expression(offset);
  parts = address;
  return true;
}

}  // namespace kel::x86
