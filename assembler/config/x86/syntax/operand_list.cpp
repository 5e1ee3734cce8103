#include "assembler/config/x86/syntax/operand_list.h"

#include <utility>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/syntax/addresses.h"
#include "assembler/config/x86/syntax/att_operand.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/config/x86/syntax/intel_operand.h"
#include "assembler/config/x86/syntax/operand_values.h"
#include "assembler/config/x86/syntax/register_names.h"
#include "assembler/input/cursor.h"
#include "utility-library/scoped_value.h"

namespace kel::x86 {
namespace {

// What may stand in an operand and has no bearing on where it ends, nor on how it is read.
constexpr auto inert_chars = operand_chars.with(" \"").with(",()[]{", false);

int next_operand_number() { return insn.operand_count + 1; }

// Up to the first comma outside parentheses or brackets, or to the end of the text. The end is
// null after an error.
operand_extent find_operand_end(char* text) {
  operand_extent extent;
  for (int depth = 0;; ++text) {
    while (inert_chars.has(*text)) ++text;
    const char c = *text;
    if (depth == 0 && (c == ',' || c == '\0')) {
      extent.end = text;
      return extent;
    }
    if (c == (target.intel_syntax ? '[' : '(')) {
      if (depth == 0) extent.last_opening = text;
      ++depth;
    } else if (c == (target.intel_syntax ? ']' : ')')) {
      --depth;
    } else if (c == '{') {
      extent.has_brace = true;
    } else if (c == '\0') {
      report_unbalanced_operand(next_operand_number());
      return {};
    } else if (!operand_chars.has(c)) {
      kel_error("invalid character %s in operand %d", format_invalid_char(c),
                next_operand_number());
      return {};
    }
  }
}

[[gnu::cold, gnu::noinline]] bool refuse_next_operand() {
  if (insn.operand_count == max_operands) {
    kel_error("spurious operands; (%d operands/instruction max)", max_operands);
  } else {
    report_too_many_memory_operands();
  }
  return false;
}

[[gnu::always_inline]] inline bool open_next_operand() {
  if (insn.operand_count == max_operands || insn.mem_operand_count == max_memory_operands) {
    return refuse_next_operand();
  }
  insn.current_operand = static_cast<int>(insn.open_operand(op::unspecified));
  return true;
}

// Half of all operands are a register and nothing else, which both syntaxes write alike.
parsed_register lone_register(char* start) {
  if (*start != '%' && !target.allow_naked_reg) return {};
  const parsed_register named = parse_register_name(start);
  const bool is_alone = named && (*named.end == ',' || *named.end == '\0');
  return is_alone && named.reg->number != flat_segment_number ? named : parsed_register{};
}

// Returns the end of the operand, or null after an error.
char* parse_operand(char* start) {
  if (const parsed_register named = lone_register(start)) {
    if (!open_next_operand()) return nullptr;
    record_register(*named.reg);
    if (target.intel_syntax && has_branch_target()) insn.absolute_jump = true;
    return named.end;
  }
  if (target.intel_syntax) {
    if (PlainIntelOperand plain{start}; plain.end() != nullptr) {
      if (!open_next_operand()) return nullptr;
      const TextCut cut{plain.end()};
      return plain.record() ? plain.end() : nullptr;
    }
  }
  if (!operand_chars.has(*start) && *start != '"') {
    kel_error("invalid character %s before operand %d", format_invalid_char(*start),
              next_operand_number());
    return nullptr;
  }
  const operand_extent extent = find_operand_end(start);
  char* const end = extent.end;
  if (end == nullptr || !open_next_operand()) return nullptr;
  const TextCut cut{end};
  const bool is_valid =
      target.intel_syntax ? i386_intel_operand(start, end) : parse_att_operand(start, extent);
  return is_valid ? end : nullptr;
}

bool split_operands(char* text) {
  const util::ScopedValue no_operand{insn.current_operand, -1};
  for (;;) {
    char* const start = after_blank(text);
    if (*start == '\0' || *start == ',') {
      if (insn.operand_count != 0) {
        kel_error("expecting operand after ','; got nothing");
        return false;
      }
      if (*start == ',') kel_error("expecting operand before ','; got nothing");
      return *start == '\0';
    }
    char* const end = parse_operand(start);
    if (end == nullptr) return false;
    if (*end == '\0') return true;
    text = end + 1;
  }
}

// Both syntaxes write these in the same order, as they do a pair of immediates.
bool keeps_order_in_intel_syntax() {
  if (insn.op_types[0].has(op::any_imm) && insn.op_types[1].has(op::any_imm)) return true;
  const std::string_view name = insn.first_template().name();
  return name == "bound" || name == "invlpga" || name == "tpause" || name == "umwait" ||
         name.starts_with("monitor") || name.starts_with("mwait");
}

void swap_operands() {
  for (unsigned a = 0, b = insn.last_operand(); a < b; ++a, --b) swap_operand_slots(a, b);
  if (insn.mem_operand_count == 2) std::swap(insn.seg_override[0], insn.seg_override[1]);
}

}  // namespace

void report_unbalanced_operand(int number) {
  if (target.intel_syntax) {
    kel_error("unbalanced brackets in operand %d.", number);
  } else {
    kel_error("unbalanced parenthesis in operand %d.", number);
  }
}

bool parse_operands(char* text) {
  if (!split_operands(text)) return false;
  if (target.intel_syntax && insn.operand_count > 1 && !keeps_order_in_intel_syntax()) {
    swap_operands();
  }

  // Immediates are written in the order of the operands, which these two have the other way round.
  if (insn.imm_operand_count == 2) {
    const std::string_view name = insn.first_template().name();
    if (name == "extrq" || name == "insertq") swap_operand_slots(0, 1);
  }
  return true;
}

}  // namespace kel::x86
