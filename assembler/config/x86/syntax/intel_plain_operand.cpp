#include "assembler/config/x86/syntax/intel_plain_operand.h"

#include <bit>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "assembler/config/x86/syntax/addresses.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/config/x86/syntax/intel_operand.h"
#include "assembler/config/x86/syntax/intel_words.h"
#include "assembler/config/x86/syntax/plain_number.h"
#include "assembler/config/x86/syntax/register_names.h"
#include "assembler/config/x86/target_state.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/cursor.h"
#include "assembler/shortcuts.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/symbol.h"
#include "assembler/symbols/symbol_table.h"
#include "utility-library/scoped_value.h"

namespace kel::x86 {
namespace {

// The parser reads ten digits as a plain number too, while their value fits in 32 bits.
constexpr ptrdiff_t max_number_digits = 10;

plain_number scan_number(char* text) { return scan_plain_number<max_number_digits>(text); }

// What the search for the end of an operand would stop at behind these forms.
bool ends_operand(char c) { return c == ',' || c == '\0'; }

// Compilers write the size in lower case with a single blank, which needs no search of the words.
struct common_size {
  std::string_view text;
  expr_op code;
};

constexpr common_size common_sizes[] = {
    {"dword ptr ", intel_op::dword_ptr},
    {"byte ptr ", intel_op::byte_ptr},
    {"word ptr ", intel_op::word_ptr},
    {"qword ptr ", intel_op::qword_ptr},
};

// The comparison stops at the end of the text, which no word holds.
bool starts_with(const char* text, std::string_view word) {
  for (const char c : word) {
    if (*text++ != c) return false;
  }
  return true;
}

char* read_size(char* text, expr_op& code) {
  for (const common_size& size : common_sizes) {
    if (starts_with(text, size.text)) {
      code = size.code;
      return text + size.text.size();
    }
  }
  return read_size_operator(text, code);
}

// The number of a 32-bit register of an address by the two letters behind its 'e', or none.
constexpr std::optional<size_t> address_register_number(char first, char second) {
  constexpr auto pair = [](char a, char b) { return static_cast<unsigned>(a) << 8 | b; };
  switch (pair(first, second)) {
    case pair('a', 'x'): return 0;
    case pair('c', 'x'): return 1;
    case pair('d', 'x'): return 2;
    case pair('b', 'x'): return 3;
    case pair('s', 'p'): return 4;
    case pair('b', 'p'): return 5;
    case pair('s', 'i'): return 6;
    case pair('d', 'i'): return 7;
    default: return std::nullopt;
  }
}

// What can follow the name of a register in an address and is part of no name.
bool ends_address_register(char c) { return c == ']' || c == '+' || c == '-' || c == ' '; }

// The register that a compiler writes in an address, known without the search of all names when
// the processor has it as a general register; its row is that of eax plus its number. Null for
// any other text.
const reg_entry* common_address_register(const char* text) {
  if (text[0] != 'e' || text[1] == '\0') return nullptr;
  const std::optional<size_t> number = address_register_number(text[1], text[2]);
  if (!number || !ends_address_register(text[3]) || !cpu_has(cpu_feature::i386)) return nullptr;
  return &register_table[eax_row + *number];
}

constexpr size_t segment_prefix_length = 3;  // "fs:"

// The segment registers by name, in the order of their numbers, which is that of their rows.
constexpr std::string_view segment_registers[] = {"es", "cs", "ss", "ds", "fs", "gs"};

// The register of "fs:[", which a compiler writes for thread data. Null for any other text, and
// where a branch target, whose segment may be a selector, is to be read.
const reg_entry* common_segment_register(const char* text) {
  if (text[0] == '\0' || text[1] == '\0' || text[2] != ':') return nullptr;
  for (size_t n = 0; n < std::size(segment_registers); ++n) {
    if (text[0] != segment_registers[n][0] || text[1] != segment_registers[n][1]) continue;
    const bool is_common = text[3] == '[' && target.allow_naked_reg && cpu_has(cpu_feature::i386) &&
                           !has_branch_target();
    return is_common ? &register_table[es_row + n] : nullptr;
  }
  return nullptr;
}

// Each of these returns the text behind what it has read and a blank, or null.

char* read_address_register(char* text, const reg_entry*& result) {
  if (*text != '%' && !target.allow_naked_reg) return nullptr;
  if (const reg_entry* const common = common_address_register(text)) {
    result = common;
    return after_blank(text + 3);
  }
  const parsed_register named = parse_register_name(text);
  if (!named || !named.reg->type.is(reg_class::general) || !named.reg->type.has(op::dword)) {
    return nullptr;
  }
  result = named.reg;
  return after_blank(named.end);
}

// Leaves `parts` as they were if there is no index.
char* read_index(char* text, intel_state& parts) {
  uint8_t log2_scale = 0;
  if (text[1] == '*') {
    const kel_value factor = text[0] - '0';
    if (!is_scale_factor(factor)) return nullptr;
    log2_scale = std::countr_zero(factor);
    text += 2;
  }
  const reg_entry* index = nullptr;
  text = read_address_register(text, index);
  if (text == nullptr || !index->type.has(op::base_index)) return nullptr;
  parts.index = index;
  parts.log2_scale = log2_scale;
  return text;
}

constexpr std::string_view section_offset_suffix = "@SECREL32";

// A compiler writes the suffix last in the address, where the parser finds it as the first '@' of
// the operand.
bool is_section_offset(const char* text) {
  return starts_with(text, section_offset_suffix) && text[section_offset_suffix.size()] == ']';
}

// The parser reads the name of an operand with a suffix from a copy with a blank in front of the
// '@', which ends a register's name where the '@' would not.
bool is_symbol_name(char* start, char* end) {
  if (target.allow_naked_reg) {
    const util::ScopedValue blank{*end, *end == '@' ? ' ' : *end};
    if (parse_register_name(start)) return false;
  }
  return end_of_intel_word(start, end) == nullptr;
}

// The characters that may follow a name that the parser reads to its end here.
bool ends_plain_name(char c) {
  return c == ' ' || c == '+' || c == '-' || c == ']' || c == ',' || c == '\0' || c == '@';
}

// A name that begins with a letter or '_', which is neither the location counter nor anything
// quoted, and its suffix. Returns the text behind them and a blank, or null. A character that names
// may hold but operands may not, as '?' under "--mri", ends the name here, and the parser refuses
// it.
char* read_name(char* text, plain_name& name) {
  if (!(util::is_letter(*text) || *text == '_') || !is_name_start(*text)) return nullptr;
  char* end = text + 1;
  while (*end != '@' && is_name_part(*end) && operand_chars.has(*end)) ++end;
  if (!ends_plain_name(*end) || !is_symbol_name(text, end)) return nullptr;
  name.text = {text, static_cast<size_t>(end - text)};
  if (*end == '@') {
    if (!name.is_in_brackets || !is_section_offset(end)) return nullptr;
    name.has_section_offset = true;
    end += section_offset_suffix.size();
  }
  return after_blank(end);
}

char* read_offset(char* sign, kel_value& offset) {
  const plain_number number = scan_number(after_blank(sign + 1));
  offset = *sign == '-' ? -number.value : number.value;
  return number.end;
}

char* read_signed_offset(char* text, kel_value& offset) {
  return text != nullptr && (*text == '+' || *text == '-') ? read_offset(text, offset) : text;
}

// An index may stand first, as in "[4*ecx+8]", where there is no base, and a number alone, as in
// "fs:[0]", or a name; but not as a branch target, which only its brackets show to be indirect.
char* read_address(char* text, kel_value& offset, intel_state& parts, plain_name& name) {
  if (util::is_digit(text[0]) && text[1] != '*') {
    if (has_branch_target()) return nullptr;
    const plain_number number = scan_number(text);
    offset = number.value;
    return number.end;
  }
  name.is_in_brackets = true;
  if (util::is_digit(text[0])) {
    text = read_index(text, parts);
  } else if (char* const after_base = read_address_register(text, parts.base)) {
    text = after_base;
  } else {
    name.is_alone_in_brackets = true;
    return read_signed_offset(read_name(text, name), offset);
  }
  if (text != nullptr && parts.index == nullptr && *text == '+') {
    char* const term = after_blank(text + 1);
    if (*term == '\0') return nullptr;
    if (!util::is_digit(*term) || term[1] == '*') {
      char* const after_index = read_index(term, parts);
      text = after_index != nullptr ? after_index : read_name(term, name);
    }
  }
  if (text != nullptr && name.text.empty() && *text == '+' &&
      !util::is_digit(after_blank(text + 1)[0])) {
    text = read_name(after_blank(text + 1), name);
  }
  return read_signed_offset(text, offset);
}

constexpr std::string_view offset_word = "offset ";

// "name + number" or "offset name + number", where there are no brackets.
char* read_name_operand(char* start, plain_operand& operand) {
  const bool has_offset = starts_with(start, offset_word);
  char* const name = has_offset ? start + offset_word.size() : start;
  kel_value offset = 0;
  char* const end = read_signed_offset(read_name(name, operand.name), offset);
  if (end == nullptr || !ends_operand(*end)) return nullptr;
  operand.value = constant_expression(offset);
  operand.parts = {.has_offset = has_offset};
  return end;
}

}  // namespace

char* read_plain_operand(char* start, plain_operand& operand) {
  if (plain_road(shortcut::intel_plain_operand)) return nullptr;
  if (const plain_number number = scan_number(start); number.end != nullptr) {
    if (!ends_operand(*number.end)) return nullptr;
    operand.value = constant_expression(number.value);
    return number.end;
  }

  intel_state address{.is_mem = true};
  char* text = start;
  if (*text != '[' && (address.seg_reg = common_segment_register(text)) == nullptr) {
    text = read_size(text, address.op_modifier);
    if (text == nullptr) return read_name_operand(start, operand);
    address.seg_reg = common_segment_register(text);
  }
  if (address.seg_reg != nullptr) text += segment_prefix_length;
  if (*text != '[') return nullptr;
  kel_value offset = 0;
  char* const closing = read_address(text + 1, offset, address, operand.name);
  if (closing == nullptr || *closing != ']' || !ends_operand(closing[1])) return nullptr;
  operand.value = constant_expression(offset);
  operand.parts = address;
  return closing + 1;
}

bool take_plain_symbol(plain_operand& operand) {
  if (forward_symbols_exist) return false;
  symbol& sym = symbol_find_or_create(operand.name.text);
  const qiv::qiv_section* const section = S_GET_SEGMENT(sym);
  if (section == absolute_section || section == register_section || !symbol_is_constant(sym)) {
    return false;
  }
  symbol_mark_used(sym);

  // What the simplifier takes a label for: a place, unless "offset" asks for its address.
  plain_name& name = operand.name;
  intel_state& parts = operand.parts;
  if (!parts.has_offset && (section_is_normal(section) || section == undefined_section)) {
    parts.is_mem = true;
    parts.has_symbol_in_brackets = name.is_alone_in_brackets;
  }
  operand.value = symbol_expression(sym, operand.value.add_number);
  return true;
}

}  // namespace kel::x86
