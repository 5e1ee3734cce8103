/*
 * Turns the text of one Intel operand into the fields of the global `insn`. `i386_intel_operand`
 * runs the expression parser and the simplifier over the text, while `PlainIntelOperand` takes the
 * parts that the plain reader found; both fill an `intel_operand` and meet in `record_operand`.
 * That applies the size operator, then settles what a branch target is, and then records a
 * register, a memory operand or an immediate. The steps share `insn.current_operand`, the
 * operand's type and the suffix, so their order matters: a far target may open a second operand
 * halfway.
 */
#include "assembler/config/x86/syntax/intel_operand.h"

#include <string>

#include "assembler/config/x86/reloc_suffix.h"
#include "assembler/config/x86/syntax/addresses.h"
#include "assembler/config/x86/syntax/intel_plain_operand.h"
#include "assembler/config/x86/syntax/intel_simplify.h"
#include "assembler/config/x86/syntax/intel_words.h"
#include "assembler/config/x86/syntax/operand_values.h"
#include "assembler/config/x86/syntax/vector_decorations.h"
#include "assembler/expressions/parser.h"
#include "assembler/input/cursor.h"
#include "assembler/symbols/symbol.h"

namespace kel::x86 {
namespace {

// The inherited state holds the registers, segment and operators; `value` is what remains for the
// displacement or immediate. `text` stays the original spelling even when a copy is parsed.
struct intel_operand : intel_state {
  std::string_view text;
  expression value;
  bool is_indirect = false;  // it ends with a bracket
};

bool refuse(util::FormatText message) {
  kel_error(message);
  return false;
}

// Parses and simplifies the text at `input_position`.
bool read_expression(intel_operand& operand) {
  // The scope lasts until the return, so both the simplifier and the test of `bracket_failed` run
  // inside it.
  const IntelOperandScope scope;
  const char* const start = input_position;
  operand.value = parse_expression();
  const bool is_simplified = i386_intel_simplify(operand.value, operand);
  skip_blank();
  // `skip_blank` may have passed a blank, so `last` steps back over it: for "[eax] " it ends on
  // the ']'. One step is enough because scrubbed text has at most one blank between tokens.
  const char* last = input_position - 1;
  if (last > start && *last == ' ') --last;

  if (*input_position == '{') {
    if (!check_vector_operation(input_position)) return false;
  } else if (!at_statement_end()) {
    // Trailing text is reported only if simplification succeeded; otherwise the operand fails
    // without this message.
    if (is_simplified) report_junk_after_expression(input_position);
    return false;
  }
  if (!is_simplified) return false;
  if (is_missing(operand.value) || intel_parse.bracket_failed) return refuse("invalid expression");
  // If nothing was consumed, `last` lies before `start`, and the comparison keeps it from being
  // read. With "offset" a closing bracket does not make the operand memory.
  operand.is_indirect = !operand.has_offset && last >= start && *last == ']';
  operand.is_mem |= operand.is_indirect;
  return true;
}

// A relocation suffix is read as an operator, which overwrites it. That needs a copy of the text,
// and a blank to part it from the name before it, since '@' may stand in a name.
bool read_operand(char* start, intel_operand& operand) {
  // Restores `input_position` on every return, so that it does not go on pointing into `copy` once
  // that is gone.
  const util::ScopedValue cursor{input_position, start};
  const std::optional<reloc_suffix> suffix = parse_reloc_suffix();
  if (!suffix) return read_expression(operand);
  std::string copy{operand.text};
  copy.insert(suffix->offset, 1, ' ');
  input_position = copy.data();
  return read_expression(operand);
}

// What a "... ptr" says of the operand, and the AT&T suffix that would say the same.
struct operand_size {
  operand_bits bits;
  size_suffix suffix = size_suffix::none;
};

// lds, les, lfs, lgs and lss, whose operand is a selector wider than the register.
bool loads_far_pointer(std::string_view name) {
  // Only the shape is tested: any three-letter name from 'l' to 's' passes.
  return name.size() == 3 && name.front() == 'l' && name.back() == 's';
}

// A dword can be a pair of 16-bit halves: selector and offset for lds, two limits for bound, hence
// the suffix w. For a branch in 16-bit code it is a 16:16 far pointer, which long_double marks. An
// x87 floating-point operand of 32 bits is single precision, hence s.
size_suffix dword_suffix(const insn_template& row, x87_kind x87) {
  if (loads_far_pointer(row.name()) || row.name() == "bound") return size_suffix::w;
  if (is_relative_branch(row) && in_16bit_code()) return size_suffix::long_double;
  if (is_relative_branch(row) && in_64bit_code()) return size_suffix::w;
  return x87 == x87_kind::floating ? size_suffix::s : size_suffix::l;
}

// An fword is a 16-bit selector with a 32-bit offset, so lds loads a 32-bit register. This adds a
// prefix to `insn` in 16-bit code, so it must run only once for an operand.
size_suffix fword_suffix(const insn_template& row, x87_kind x87) {
  if (loads_far_pointer(row.name())) return size_suffix::l;
  if (x87 != x87_kind::none) return size_suffix::none;
  if (in_16bit_code()) add_prefix(prefix::data_size);
  return size_suffix::long_double;
}

// Expects a modifier other than `absent`. The suffix depends on the mnemonic as well: "fld qword
// ptr" corresponds to "fldl", but a qword elsewhere is q unless the row is bound. Whatever passes
// all the tests is treated as near or far, so a new size operator has to be tested before that
// point.
operand_size size_named_by(expr_op modifier) {
  constexpr operand_size fits_nothing{op::byte | op::tbyte};
  const insn_template& row = insn.first_template();
  const x87_kind x87 = float_mnemonic_kind(row.name());
  const bool is_float = x87 == x87_kind::floating;

  if (modifier == intel_op::dword_ptr) return {op::dword, dword_suffix(row, x87)};
  if (modifier == intel_op::byte_ptr) return {op::byte, size_suffix::b};
  if (modifier == intel_op::word_ptr) {
    return {op::word, x87 == x87_kind::integer ? size_suffix::s : size_suffix::w};
  }
  if (modifier == intel_op::fword_ptr) return {op::fword, fword_suffix(row, x87)};
  if (modifier == intel_op::qword_ptr) {
    const bool is_two_longs = is_float || row.name() == "bound";
    return {op::qword, is_two_longs ? size_suffix::l : size_suffix::q};
  }
  if (modifier == intel_op::tbyte_ptr) {
    if (is_float) return {op::tbyte, size_suffix::long_double};
    // In 64-bit code a far pointer can be 16 + 64 = 80 bits, which is a tbyte.
    const bool takes_pointer =
        row.operand_types[0].has(op::fword | op::tbyte) || is_relative_branch(row);
    return in_64bit_code() && takes_pointer ? operand_size{op::tbyte, size_suffix::q}
                                            : fits_nothing;
  }
  if (modifier == intel_op::xmmword_ptr) return {op::xmmword};
  if (modifier == intel_op::ymmword_ptr) return {op::ymmword};
  if (modifier == intel_op::zmmword_ptr) return {op::zmmword};
  if (!is_relative_branch(row)) return fits_nothing;
  return {{}, modifier == intel_op::far_ptr ? size_suffix::long_double : size_suffix::none};
}

// lea only computes an address, so a size there is ignored. Elsewhere the operand's type is
// overwritten, not extended, which is why this comes before the address and displacement bits are
// set. A suffix already present must agree: with l in place, "word ptr" asks for w and is refused.
bool apply_size_operator(expr_op modifier) {
  if (modifier == expr_op::absent || insn.first_template().name() == "lea") return true;
  const operand_size size = size_named_by(modifier);
  current_type() = size.bits;
  if (size.suffix == size_suffix::none || size.suffix == insn.suffix) return true;
  if (insn.suffix != size_suffix::none) return refuse("conflicting operand size modifiers");
  insn.suffix = size.suffix;
  return true;
}

struct segment_part {
  expression value;
  bool is_repeated = false;
};

// Of "es:ds:" the first counts.
segment_part leading_segment(symbol& chain) {
  const auto value_of = [](symbol& sym) {
    return symbol_is_constant(sym) ? symbol_expression(sym) : symbol_value_expression(sym);
  };
  segment_part part{value_of(chain)};
  // "es:ds:" is a full pointer whose `op_symbol` is ds and whose `add_symbol` is es. Each turn
  // drops the right-hand register and goes on with the left, ending here at es with `is_repeated`
  // set.
  while (part.value.op == intel_op::full_pointer &&
         value_of(*part.value.op_symbol).op == expr_op::register_) {
    part = {value_of(*part.value.add_symbol), true};
  }
  return part;
}

// In "selector:offset" the selector is an immediate of its own, and the offset the next operand.
bool split_far_target(intel_operand& operand) {
  // "jmp 16:4096" becomes two immediates, 16 in the current operand and 4096 in the one opened
  // after it. Clearing `seg` and `is_mem` sends the offset down the immediate path of
  // `record_operand`.
  expression* const selector = open_immediate();
  if (selector == nullptr) return false;
  *selector = symbol_expression(*operand.seg);
  if (!i386_intel_simplify(*selector) ||
      !immediate_operand_check(insn.current_operand, operand.text)) {
    return false;
  }
  if (insn.operand_count == max_operands) return refuse("invalid operand");
  insn.current_operand = static_cast<int>(insn.open_operand(op::unspecified));
  // "far ptr" has set this suffix in `apply_size_operator`; any other suffix stays.
  if (insn.suffix == size_suffix::long_double) insn.suffix = size_suffix::none;
  operand.seg = nullptr;
  operand.is_mem = false;
  return true;
}

// Nothing marks an indirect branch in this syntax: it shows in the form of the target.
bool classify_branch_target(intel_operand& operand) {
  const expr_op modifier = operand.op_modifier;
  const bool is_sized = modifier != expr_op::absent && modifier != intel_op::near_ptr &&
                        modifier != intel_op::far_ptr;
  bool is_indirect = is_sized || operand.reg != nullptr || operand.base != nullptr ||
                     operand.index != nullptr || operand.has_symbol_in_brackets;
  if (!is_indirect && operand.seg != nullptr) {
    // A segment register, as in "fs:x", makes the target a memory operand, while any other segment
    // part is a selector, unless "near ptr" was given.
    const bool is_override = leading_segment(*operand.seg).value.op == expr_op::register_;
    if (!is_override && modifier != intel_op::near_ptr) return split_far_target(operand);
    is_indirect = true;
  }
  if (!is_indirect && modifier == intel_op::far_ptr) {
    return refuse("cannot infer the segment part of the operand");
  }
  // A bare number in brackets, as in "jmp [4096]", has neither register nor symbol to show that it
  // is indirect, so the bracket decides, but only without a size operator.
  if (is_indirect || (modifier == expr_op::absent && operand.is_indirect)) {
    insn.absolute_jump = true;
  }
  operand.is_mem = true;  // a direct target is a displacement too
  return true;
}

// "jmp selector, offset" shows only at its second operand that the first was no target.
bool is_far_target_pair(const intel_operand& operand) {
  // Classification has made both plain values memory operands, so the pair is noticed when the
  // second one reaches `record_memory`.
  return has_branch_target() && insn.current_operand == 1 && operand.seg == nullptr &&
         operand.op_modifier == expr_op::absent && insn.disp_operand_count == 1 &&
         !insn.absolute_jump;
}

bool record_far_target_pair(const intel_operand& operand) {
  // The selector is copied before operand 0 is turned from a displacement into an immediate; the
  // counts, flags and type bits of its first reading are undone in between.
  const expression selector = insn.expr(0);
  insn.mem_operand_count = 0;
  insn.disp_operand_count = 0;
  insn.op_flags[0] = {};
  insn.op_types[0].clear(op::any_disp);
  insn.take_immediate(0) = selector;
  insn.take_immediate(1) = operand.value;
  return immediate_operand_check(0, insn.first_mem_text) &&
         immediate_operand_check(1, operand.text);
}

bool record_segment_register(const reg_entry& reg, bool is_repeated) {
  if (!reg.type.is(reg_class::segment)) return refuse("invalid use of register");
  if (is_repeated) {
    constexpr util::FormatText redundant = "redundant segment overrides";
    if (target.operand_check == check_level::error) return refuse(redundant);
    if (target.operand_check == check_level::warning) kel_warn(redundant);
  }
  // The slot is the number of memory operands recorded so far, so this must run before
  // `record_memory_operand`. The flat pseudo segment leaves no override.
  if (reg.number != flat_segment_number) {
    insn.seg_override[insn.mem_operand_count] = &segment_table[reg.number];
  }
  return true;
}

bool record_segment_override(symbol& chain) {
  const segment_part part = leading_segment(chain);
  // `add_number` is a row of `register_table`, so it is checked against the table's size before it
  // is used as an index.
  if (part.value.op != expr_op::register_ || part.value.add_number >= register_table.size()) {
    return refuse("segment register name expected");
  }
  return record_segment_register(register_table[part.value.add_number], part.is_repeated);
}

void record_address_registers(const intel_operand& operand) {
  // A 16-bit address encodes bx or bp as base and si or di as index. In "[si+bx]" the base is
  // number 6 and the index 3, so the two change places.
  const reg_entry* const base = operand.base;
  const reg_entry* const index = operand.index;
  const bool is_reversed = base != nullptr && index != nullptr && base->type.has(op::word) &&
                           index->type.has(op::word) && base->number >= si_number &&
                           index->number < si_number;  // "[si+bx]"
  insn.base_reg = is_reversed ? index : base;
  insn.index_reg = is_reversed ? base : index;
  insn.log2_scale = operand.log2_scale;
  current_type().set(op::base_index, base != nullptr || index != nullptr);
}

bool record_memory(intel_operand& operand) {
  if (insn.mem_operand_count != 0) {
    // The templates may change here, so the test for a string instruction reads the first one only
    // afterwards.
    if (!maybe_adjust_templates()) return false;
    if (!is_string_instruction(insn.first_template())) {
      if (is_far_target_pair(operand)) return record_far_target_pair(operand);
      report_too_many_memory_operands();
      return false;
    }
  }
  record_address_registers(operand);

  // Resolving first lets a symbolic value that comes to zero count as zero. "[eax+0]" then needs
  // no displacement, but "[0]" keeps one, since it has no register to form the address.
  if (operand.value.op != expr_op::constant) expr_resolve(operand.value);
  if (!is_constant_zero(operand.value) || !current_type().has(op::base_index)) {
    insn.take_displacement(insn.current_operand) = operand.value;
    current_type().set(address_displacement_sizes());
    if (!parse_displacement(operand.text)) return false;
  }
  if (operand.seg_reg != nullptr && !record_segment_register(*operand.seg_reg, false)) return false;
  if (operand.seg != nullptr && !record_segment_override(*operand.seg)) return false;
  return record_memory_operand(operand.text);
}

bool record_operand(intel_operand& operand) {
  if (!apply_size_operator(operand.op_modifier)) return false;
  if (has_branch_target() && !classify_branch_target(operand)) return false;

  // Computed after classification, because splitting a far target clears `seg`.
  const bool has_address = operand.base != nullptr || operand.index != nullptr ||
                           operand.seg != nullptr || operand.seg_reg != nullptr;
  if (operand.reg != nullptr) {
    if (has_address || operand.op_modifier != expr_op::absent) return refuse("invalid operand");
    record_register(*operand.reg);
    return true;
  }
  if (has_address || operand.is_mem) return record_memory(operand);

  expression* const immediate = open_immediate();
  if (immediate == nullptr) return false;
  *immediate = operand.value;
  return immediate_operand_check(insn.current_operand, operand.text);
}

// Whether an operand from `first` on still refers to a node of its tree.
bool keeps_expression_symbols(unsigned first) {
  // Starts at the operand that was being parsed and runs to the last, as a split far target has
  // opened another. Any form but a constant or a lone ordinary symbol counts as a reference.
  for (unsigned n = first; n < insn.operand_count; ++n) {
    const expression* const value = insn.op_values[n].expr;
    if (value == nullptr || value->op == expr_op::constant) continue;
    if (value->op != expr_op::symbol || value->add_symbol->state.has(SYMBOL_OF_EXPRESSION)) {
      return true;
    }
  }
  return false;
}

bool parse_and_record(char* start, intel_operand& operand) {
  insn.has_expression = true;
  // Both the number and the mark are taken before parsing: recording may advance
  // `current_operand`, and the release is meant for the nodes made since the mark. They are kept
  // while an operand still points into them.
  const unsigned number = insn.current_operand;
  const expression_symbol_mark tree = expression_symbols_mark();
  if (!read_operand(start, operand) || !record_operand(operand)) return false;
  if (!keeps_expression_symbols(number)) expression_symbols_release(tree);
  return true;
}

}  // namespace

bool i386_intel_operand(char* start, char* end) {
  if (*start == '{') {
    // A brace that is no rounding control falls through to the ordinary parse.
    const rounding_result rounding = check_rounding_control(start);
    if (rounding != rounding_result::not_rounding) return rounding == rounding_result::accepted;
  }

  intel_operand operand;
  operand.text = {start, static_cast<size_t>(end - start)};
  return parse_and_record(start, operand);
}

// `operand_` is declared before `end_`, so it is already constructed when the reader fills it.
// `record` relies on `end_` not being null.
PlainIntelOperand::PlainIntelOperand(char* start) : end_(read_plain_operand(start, operand_)) {
  if (end_ != nullptr) text_ = {start, static_cast<size_t>(end_ - start)};
}

bool PlainIntelOperand::record() {
  intel_operand operand;
  operand.text = text_;
  if (!operand_.name.text.empty()) {
    // If the symbol needs the parser, the text is read again from its start, which is `end_` less
    // the length. Otherwise `take_plain_symbol` has completed the parts, so they are copied only
    // after it.
    if (!take_plain_symbol(operand_)) return parse_and_record(end_ - text_.size(), operand);
    insn.has_expression = true;
    if (operand_.name.has_section_offset) {
      insn.op_relocs[insn.current_operand] = qiv::QIV_RELOC_32_SECREL;
    }
  }
  static_cast<intel_state&>(operand) = operand_.parts;
  operand.value = operand_.value;
  operand.is_indirect = operand.is_mem && !operand.has_offset && text_.ends_with(']');
  return record_operand(operand);
}

}  // namespace kel::x86
