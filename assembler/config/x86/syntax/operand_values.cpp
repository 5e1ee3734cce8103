/*
 * Settles the type bits of an immediate or displacement once its expression is parsed. A parser
 * takes a slot in `insn` through open_immediate or open_displacement, fills the expression, and
 * then calls the matching check, which sets or clears sizes by the kind of value. Both checks read
 * `op_relocs`, so a relocation suffix must be recorded before they run.
 */
#include "assembler/config/x86/syntax/operand_values.h"

#include "assembler/config/x86/syntax/addresses.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/section_symbols.h"
#include "assembler/symbols/symbol.h"

namespace kel::x86 {
namespace {

bool is_unusable(const expression& value) { return is_missing(value) || value.op == expr_op::big; }

// In 64-bit code a relocation suffix rules out the narrow fields.
void restrict_to_relocation(unsigned operand) {
  if (!in_64bit_code() || insn.op_relocs[operand] == qiv::QIV_RELOC_NONE) return;
  insn.op_types[operand].clear(op::imm8 | op::imm16 | op::disp8 | op::disp16 | op::disp32s);
}

// The ordinary code for the distance from the global offset table, if `code` asks for that.
std::optional<qiv::qiv_reloc_code> got_distance_code(qiv::qiv_reloc_code code) {
  switch (code) {
    case qiv::QIV_RELOC_386_GOTOFF: return qiv::QIV_RELOC_32;
    case qiv::QIV_RELOC_X86_64_GOTOFF64: return qiv::QIV_RELOC_64;
    case qiv::QIV_RELOC_X86_64_GOTPCREL: return qiv::QIV_RELOC_32_PCREL;
    default: return std::nullopt;
  }
}

// Rewrites a symbol as its difference from `got_symbol` and leaves the addend alone, so `foo+4`
// becomes foo - GOT + 4. Anything but a symbol, such as a bare constant, is marked illegal.
[[gnu::cold]] void make_relative_to_got(expression& value) {
  if (value.op != expr_op::symbol) {
    value.op = expr_op::illegal;
    return;
  }
  qiv::qiv_section* const section = S_GET_SEGMENT(*value.add_symbol);
  if (S_IS_LOCAL(*value.add_symbol) && section_is_normal(section)) section_symbol(section);
  value.op = expr_op::subtract;
  value.op_symbol = target.got_symbol;
}

}  // namespace

expression* open_immediate() {
  if (insn.imm_operand_count < max_immediates) return &insn.take_immediate(insn.current_operand);
  kel_error("at most %d immediate operands are allowed", max_immediates);
  return nullptr;
}

expression* open_displacement() {
  if (insn.disp_operand_count < max_displacements) {
    return &insn.take_displacement(insn.current_operand);
  }
  kel_error("at most %d displacement operands are allowed", max_displacements);
  return nullptr;
}

bool immediate_operand_check(unsigned operand, std::string_view text) {
  const expression& value = insn.expr(operand);
  if (is_unusable(value)) {
    kel_error("missing or invalid immediate expression `%s'", text);
    return false;
  }
  operand_type& type = insn.op_types[operand];
  type.clear(op::unspecified);
  if (value.op == expr_op::constant) {
    type.set(op::imm64);  // the smaller sizes depend on the other operands
  } else {
    // The value is not known yet, so every size but imm8s stays open; in 64-bit code a relocation
    // then takes away imm8 and imm16 too.
    type.set(op::any_imm.without(op::imm8s));
    restrict_to_relocation(operand);
  }
  return true;
}

bool parse_displacement(std::string_view text) {
  const unsigned operand = insn.current_operand;
  expression& value = insn.expr(operand);
  // Expression and code change together: GOTOFF becomes the ordinary 32-bit relocation because the
  // subtraction now expresses the distance.
  if (const auto code = got_distance_code(insn.op_relocs[operand])) {
    make_relative_to_got(value);
    insn.op_relocs[operand] = *code;
  }
  if (is_unusable(value)) {
    kel_error("missing or invalid displacement expression `%s'", text);
    return false;
  }

  operand_type& type = current_type();
  if (value.op == expr_op::constant) {
    // 64-bit addressing sign-extends a 32-bit displacement, so without an address-size prefix the
    // zero-extended disp32 is ruled out.
    if (in_64bit_code() && !insn.has_prefix(address_slot)) type.clear(op::disp32);
    return true;
  }
  if (insn.first_template().opcode_modifier.jump == jump_kind::byte) type.set(op::disp8);
  // Applies only when the type holds nothing but displacement bits. It must follow the line above,
  // since a relocation in 64-bit code takes that disp8 away again.
  if (type.without(op::any_disp).empty()) restrict_to_relocation(operand);
  return true;
}

operand_bits address_displacement_sizes() {
  switch (i386_addressing_mode()) {
    case code_mode::code32: return op::disp32;
    case code_mode::code16: return op::disp16;
    case code_mode::code64: break;
  }
  return op::disp32s | op::disp64;
}

}  // namespace kel::x86
