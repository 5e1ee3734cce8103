// A displacement may itself hold parentheses, so a memory operand is read from its end: the last
// pair of parentheses holds the registers if it opens with a register or a comma.

#include "assembler/config/x86/syntax/att_operand.h"

#include <algorithm>
#include <bit>

#include "assembler/config/x86/reloc_suffix.h"
#include "assembler/config/x86/syntax/addresses.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/config/x86/syntax/operand_list.h"
#include "assembler/config/x86/syntax/operand_values.h"
#include "assembler/config/x86/syntax/plain_number.h"
#include "assembler/config/x86/syntax/register_names.h"
#include "assembler/config/x86/syntax/vector_decorations.h"
#include "assembler/directives/operands.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/cursor.h"
#include "assembler/shortcuts.h"
#include "utility-library/scoped_value.h"

namespace kel::x86 {
namespace {

std::string_view text_between(const char* start, const char* end) {
  return {start, static_cast<size_t>(end - start)};
}

bool refuse(util::FormatText message, std::string_view text) {
  kel_error(message, text);
  return false;
}

bool refuse_register_name(std::string_view text) { return refuse("bad register name `%s'", text); }

// The same inside parentheses, where other registers may follow.
bool refuse_address_register(std::string_view text) {
  return refuse_register_name(text.substr(0, text.find(',')));
}

// The mark may stand before a segment or behind it, as in `*%gs:8` and `%gs:*8`. Once set,
// absolute_jump rules out an immediate and makes a displacement an address instead of a branch
// target.
char* skip_indirection_mark(char* text) {
  if (*text != '*') return text;
  insn.absolute_jump = true;
  return after_blank(text + 1);
}

// True only if the number reaches exactly to `end`; in `8+4` it stops short. The value is written
// even then, so a caller that gets false must parse the text again with parse_value, which clears
// it first. Unlike parse_value, this leaves has_expression alone.
bool parse_plain_number(char* text, const char* end, expression& value) {
  if (plain_road(shortcut::att_plain_number)) return false;
  const plain_number number = scan_plain_number(text);
  value = constant_expression(number.value);
  return number.end == end;
}

// Parses an expression with its relocation suffix. Returns its section, or null after an error in
// the decorations behind it.
const qiv::qiv_section* parse_value(char* text, expression& value) {
  const util::ScopedValue cursor{input_position, text};
  std::optional<reloc_suffix> suffix = parse_reloc_suffix();
  if (suffix) {
    insn.op_relocs[insn.current_operand] = suffix->code;
    // The expression is read from the suffix's own text instead of the operand; the scoped cursor
    // is put back on return in either case.
    input_position = suffix->text.data();
  }
  insn.has_expression = true;
  value = {};
  const qiv::qiv_section* const section = expr_parse(0, value, expr_mode::normal);
  skip_blank();
  if (*input_position == '{') {
    if (!check_vector_operation(input_position)) return nullptr;
  } else if (*input_position != '\0') {
    // Junk is reported, but the section is still returned, so the caller goes on. A bad decoration
    // returns null.
    report_junk_after_expression(input_position);
  }
  // A relocation needs a symbol to refer to, so a suffix on a bare number, as in `5@GOT`, or on a
  // register makes the expression illegal.
  if (suffix && (value.op == expr_op::constant || value.op == expr_op::register_)) {
    value.op = expr_op::illegal;
  }
  return section;
}

bool parse_immediate(char* text, char* end) {
  if (insn.absolute_jump) {
    kel_error("immediate operand illegal with absolute jump");
    return false;
  }
  expression* const value = open_immediate();
  if (value == nullptr) return false;
  if (!parse_plain_number(text, end, *value)) {
    const qiv::qiv_section* const section = parse_value(after_blank(text), *value);
    if (section == nullptr) return false;
    if (section == register_section && !is_missing(*value)) {
      return refuse("illegal immediate register operand %s", text);
    }
  }
  return immediate_operand_check(insn.current_operand, text_between(text, end));
}

// The displacement of a direct branch has the operand size, not the address size. The operand rules
// out the mnemonic's indirect forms.
operand_bits branch_displacement_sizes() {
  const template_group all = insn.templates;
  const jump_kind jump = all.front().opcode_modifier.jump;
  // The first row matches itself, so counting from 1 never leaves the group empty. Only the
  // leading run of rows with the same jump kind is kept, so the direct forms must stand before the
  // indirect ones.
  size_t count = 1;
  while (count < all.size() && all[count].opcode_modifier.jump == jump) ++count;
  insn.templates = all.first(count);

  const size_suffix other_size = in_16bit_code() ? size_suffix::l : size_suffix::w;
  const bool is_switched = insn.has_prefix(data_slot) || insn.suffix == other_size;
  // In 16-bit code a branch takes disp16, and disp32 when switched by a prefix or an `l` suffix.
  // In 32-bit code it takes disp32, and disp16 when switched by a prefix or a `w` suffix.
  if (!in_64bit_code()) return in_16bit_code() != is_switched ? op::disp16 : op::disp32;
  // Intel processors ignore the operand size prefix on near branches in 64-bit code, so a mnemonic
  // with such a row keeps its 32-bit displacement.
  const bool has_intel64_form = std::any_of(
      insn.templates.begin(), insn.templates.end(),
      [](const insn_template& row) { return row.opcode_modifier.isa64 >= isa64_kind::intel64; });
  return is_switched && !has_intel64_form ? op::disp16 : op::disp32s;
}

bool parse_displacement_text(char* text, char* end) {
  expression* const value = open_displacement();
  if (value == nullptr) return false;
  // This reads the base_index bit, so the registers must be parsed before the displacement.
  // Without that order, `8(%eax)` would look like a plain target.
  const bool is_direct_branch = is_relative_branch(insn.first_template()) && !insn.absolute_jump &&
                                !current_type().has(op::base_index);
  current_type().set(is_direct_branch ? branch_displacement_sizes() : address_displacement_sizes());
  if (!parse_plain_number(text, end, *value)) {
    // The expression parser knows nothing of `end`. In `foo+4(%eax)` the registers must be out of
    // its sight, or parse_value would report them as junk.
    const TextCut cut{end};
    if (parse_value(text, *value) == nullptr) return false;
  }
  return parse_displacement(text_between(text, end));
}

// Returns the end of the factor, or null after an error.
char* parse_scale(char* text) {
  const util::ScopedValue cursor{input_position, text};
  const bool is_one_digit =
      util::is_digit(text[0]) && text[1] == ')' && !plain_road(shortcut::att_one_digit_scale);
  insn.has_expression |= !is_one_digit;
  const kel_value factor = is_one_digit ? *input_position++ - '0' : parse_absolute_value();
  if (!is_scale_factor(factor)) {
    kel_error("expecting scale factor of 1, 2, 4, or 8: got `%s'", input_since(text));
    return nullptr;
  }
  if (insn.index_reg != nullptr) {
    // The factor is 1, 2, 4 or 8 here, so this gives 0 to 3; a factor of 8 has three zero bits
    // below its one and gives 3.
    insn.log2_scale = std::countr_zero(factor);
  } else if (factor != 1) {
    kel_warn("scale factor of %d without an index register", factor);
  }
  // The result is taken before the scoped cursor is put back, so the caller gets the position
  // behind the factor while input_position itself returns to its old value.
  return input_position;
}

// Behind the comma that follows the base.
bool parse_index_and_scale(char* text, std::string_view operand) {
  if (const parsed_register index = parse_register_operand(text)) {
    if (index.is_bad()) return false;
    insn.index_reg = index.reg;
    text = after_blank(index.end);
    if (*text == ',') {
      text = after_blank(text + 1);
    } else if (*text != ')') {
      return refuse("expecting `,' or `)' after index register in `%s'", operand);
    }
  } else if (*text == '%') {
    return refuse_address_register(text);
  }

  // With an index, `(%eax,%ecx,)` ends here and is accepted with no scale. Without one, `(%eax,)`
  // is an error.
  if (*text == ')') {
    if (insn.index_reg != nullptr) return true;
    kel_error("expecting index register or scale factor after `,'; got '%c'", *text);
    return false;
  }
  text = parse_scale(text);
  if (text == nullptr) return false;
  return *after_blank(text) == ')' || refuse("expecting `)' after scale factor in `%s'", operand);
}

// The parenthesis that the last character of the text closes, or null.
char* opening_parenthesis(const char* start, char* end) {
  // The text must end with ')'. In `(4+4)(%eax)` that one raises the depth to 1 and the '(' before
  // %eax brings it back to 0, so the first pair is never reached. Null means that the start came
  // while a pair was still open.
  int depth = 0;
  while (end != start) {
    const char c = *--end;
    if (c == ')') ++depth;
    if (c == '(' && --depth == 0) return end;
  }
  return nullptr;
}

// The same, where the whole operand ends with that parenthesis: then it is the last one to open
// outside parentheses. Braces cut the text short.
char* opening_parenthesis(char* start, char* end, const operand_extent& extent) {
  const bool is_known = !extent.has_brace && extent.last_opening != nullptr &&
                        extent.last_opening >= start && extent.last_opening < end;
  return is_known ? extent.last_opening : opening_parenthesis(start, end);
}

// For a text that ends with ')'. Returns the end of the displacement, or null after an error.
char* parse_address_registers(char* start, char* end, const operand_extent& extent,
                              std::string_view operand) {
  char* const opening = opening_parenthesis(start, end, extent);
  if (opening == nullptr) {
    report_unbalanced_operand(insn.current_operand + 1);
    return nullptr;
  }
  char* text = after_blank(opening + 1);
  if (const parsed_register base = parse_register_operand(text)) {
    if (base.is_bad()) return nullptr;
    insn.base_reg = base.reg;
    text = after_blank(base.end);
  } else if (*text == '%') {
    refuse_address_register(text);
    return nullptr;
  } else if (*text != ',') {
    // Neither a register nor a comma follows, as in `(foo+4)`, so the parentheses belong to the
    // displacement. Returning `end` hands over the whole text, and base_index stays unset.
    return end;
  }

  current_type().set(op::base_index);
  const bool is_valid =
      *text == ','
          ? parse_index_and_scale(after_blank(text + 1), operand)
          : *text == ')' || refuse("expecting `,' or `)' after base register in `%s'", operand);
  // For `8(%eax)` this points at the '(', which leaves `8` as the displacement.
  return is_valid ? opening : nullptr;
}

// "(%dx)" is another way to write the port of an input or output instruction, and fits no other.
bool take_as_port() {
  constexpr operand_type port{reg_class::none, reg_instance::port, op::word};
  if (insn.base_reg == nullptr || (insn.base_reg->type & port) != port) return false;
  if (insn.index_reg != nullptr || insn.seg_override[insn.mem_operand_count] != nullptr ||
      current_type().has(op::any_disp)) {
    return false;
  }
  current_type() = port;
  // Clearing the base keeps %dx from being taken for part of a memory operand's address. In `insb
  // (%dx),(%edi)` the port is not counted either, so `(%edi)` is still the first memory operand.
  insn.op_values[insn.current_operand].reg = std::exchange(insn.base_reg, nullptr);
  return true;
}

bool parse_memory_reference(char* text, const operand_extent& extent, std::string_view operand) {
  // This comes before the new registers are read, while base_reg and index_reg still describe the
  // first operand. After the narrowing, only string instructions may go on to a second one.
  if (insn.mem_operand_count != 0) {
    if (!maybe_adjust_templates()) return false;
    if (!is_string_instruction(insn.first_template())) {
      report_too_many_memory_operands();
      return false;
    }
  }

  char* end = extent.end;
  const size_t brace =
      extent.has_brace ? text_between(text, end).find('{') : std::string_view::npos;
  if (brace != std::string_view::npos) {
    end = text + brace;
    if (!check_vector_operation(end)) return false;
  }
  if (end != text && end[-1] == ' ') --end;
  if (end != text && end[-1] == ')') end = parse_address_registers(text, end, extent, operand);
  if (end == nullptr) return false;

  // `(%eax)` leaves no text and needs no displacement. Empty text without registers still goes to
  // the displacement parser, so that an operand with no address at all is not passed over.
  const bool has_displacement = end != text || !current_type().has(op::base_index);
  if (has_displacement && !parse_displacement_text(text, end)) return false;
  // The port must be tried first: as an address, %dx would give the 16-bit size, which in 32-bit
  // code adds a prefix before the register is refused.
  return take_as_port() || record_memory_operand(operand);
}

bool starts_address(char c) { return digit_chars.has(c) || identifier_chars.has(c) || c == '('; }

// An operand that starts with a register is that register, or memory in that segment.
bool parse_behind_register(parsed_register first, const operand_extent& extent,
                           std::string_view operand) {
  if (first.is_bad()) return false;
  char* text = after_blank(first.end);
  if (*text == ':' && first.reg->type.is(reg_class::segment)) {
    // The operand is not counted yet, so the count is its own index; take_as_port looks in the
    // same place. A colon behind any other register falls through to the junk error.
    insn.seg_override[insn.mem_operand_count] = &segment_table[first.reg->number];
    text = after_blank(text + 1);
    if (!starts_address(*text) && *text != '*') return refuse("bad memory operand `%s'", text);
    return parse_memory_reference(skip_indirection_mark(text), extent, operand);
  }
  if (*text == '{') {
    if (!check_vector_operation(text)) return false;
  } else if (*text != '\0') {
    return refuse("junk `%s' after register", text);
  }
  record_register(*first.reg);
  return true;
}

}  // namespace

bool parse_att_operand(char* start, const operand_extent& extent) {
  char* const end = extent.end;
  const std::string_view operand = text_between(start, end);
  char* const text = skip_indirection_mark(after_blank(start));
  // Registers are tried first, so a '%' that is still there further down begins no known register
  // and gets an error of its own. An indirection mark is already skipped, so `*%eax` is recorded
  // as a register with absolute_jump set.
  if (const parsed_register first = parse_register_operand(text)) {
    return parse_behind_register(first, extent, operand);
  }
  if (*text == '$') return parse_immediate(text + 1, end);
  if (starts_address(*text) || *text == '"') return parse_memory_reference(text, extent, operand);
  if (*text == '%') return refuse_register_name(text);
  // A brace may open a rounding control such as `{rn-sae}`, which is an operand by itself. If it
  // is something else, the invalid character error below reports it.
  if (*start == '{') {
    const rounding_result rounding = check_rounding_control(start);
    if (rounding != rounding_result::not_rounding) return rounding == rounding_result::accepted;
  }
  kel_error("invalid char %s beginning operand %d `%s'", format_invalid_char(*text),
            insn.current_operand + 1, text);
  return false;
}

}  // namespace kel::x86
