#include "assembler/config/x86/syntax/vector_decorations.h"

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/config/x86/syntax/operand_values.h"
#include "assembler/config/x86/syntax/register_names.h"

namespace kel::x86 {
namespace {

constexpr std::string_view broadcast_opening = "{1to";

struct broadcast_name {
  std::string_view digits;
  uint8_t elements;
};
constexpr broadcast_name broadcast_names[] = {{"2", 2}, {"4", 4}, {"8", 8}, {"16", 16}};

// By `rounding_kind`.
constexpr std::string_view rounding_names[] = {"rn-sae", "rd-sae", "ru-sae", "rz-sae", "sae"};

uint8_t this_operand() { return static_cast<uint8_t>(insn.current_operand); }

// The parsers below start at the opening brace. They return the place of the closing one, or null.

char* refuse(util::FormatText message, const char* decoration) {
  kel_error(message, decoration);
  return nullptr;
}

char* refuse_duplicate(const char* decoration) { return refuse("duplicated `%s'", decoration); }

char* parse_broadcast(char* brace) {
  if (insn.broadcast_op) return refuse_duplicate(brace);
  char* const count = brace + broadcast_opening.size();
  for (const broadcast_name& name : broadcast_names) {
    if (!std::string_view{count}.starts_with(name.digits)) continue;
    insn.broadcast_op = {.operand = this_operand(), .elements = name.elements};
    return count + name.digits.size();
  }
  return refuse("Unsupported broadcast: `%s'", brace);
}

write_mask& mask_record() {
  if (!insn.mask_op) insn.mask_op = {.operand = this_operand()};
  return *insn.mask_op;
}

char* parse_mask(const char* brace, parsed_register mask) {
  if (mask.is_bad()) return nullptr;
  if (!mask.reg->type.is(reg_class::mask) || mask.reg->number == 0) {
    kel_error("`%s%s' can't be used for write mask", target.register_prefix, mask.reg->name());
    return nullptr;
  }
  write_mask& record = mask_record();
  if (record.number != 0) return refuse_duplicate(brace);
  if (record.operand != this_operand()) return refuse("invalid write mask `%s'", brace);
  record.number = mask.reg->number;
  return mask.end;
}

char* parse_zeroing(char* brace) {
  write_mask& record = mask_record();
  if (record.zeroing) return refuse_duplicate(brace);
  if (record.operand != this_operand()) return refuse("invalid zeroing-masking `%s'", brace);
  record.zeroing = true;
  return brace + 2;
}

char* parse_decoration(char* text) {
  if (*text == '{') {
    if (std::string_view{text}.starts_with(broadcast_opening)) return parse_broadcast(text);
    if (const parsed_register mask = parse_register_operand(text + 1))
      return parse_mask(text, mask);
    if (text[1] == 'z') return parse_zeroing(text);
  }
  return refuse("unknown vector operation: `%s'", text);
}

bool record_rounding(rounding_kind kind, std::string_view control, std::string_view rest) {
  if (insn.rounding_op) {
    refuse_duplicate(control.data());
  } else if (!rest.starts_with('}')) {
    kel_error("Missing '}': '%s'", control);
  } else if (rest.size() > 1 && rest != "} ") {
    kel_error("Junk after '}': '%s'", rest.substr(1));
  } else if (expression* const placeholder = open_immediate()) {
    *placeholder = constant_expression(0);
    insn.op_types[this_operand()] = op::imm8;
    insn.rounding_op = {.operand = this_operand(), .kind = kind};
    return true;
  }
  return false;
}

}  // namespace

bool check_vector_operation(char* text) {
  while (*text != '\0') {
    char* const end = parse_decoration(text);
    if (end == nullptr) return false;
    if (*end != '}') {
      kel_error("missing `}' in `%s'", text);
      return false;
    }
    text = after_blank(end + 1);
  }
  if (insn.mask_op && insn.mask_op->number == 0) {
    kel_error("zeroing-masking only allowed with write mask");
    return false;
  }
  return true;
}

rounding_result check_rounding_control(const char* text) {
  const std::string_view control{text};
  const std::string_view inside = control.substr(1);
  for (size_t kind = 0; kind < std::size(rounding_names); ++kind) {
    const std::string_view name = rounding_names[kind];
    if (!inside.starts_with(name)) continue;
    return record_rounding(static_cast<rounding_kind>(kind), control, inside.substr(name.size()))
               ? rounding_result::accepted
               : rounding_result::refused;
  }
  return rounding_result::not_rounding;
}

}  // namespace kel::x86
