/*
 * Turns what is known of the immediates and displacements into size bits, working in place on the
 * shared `insn`. `optimize_imm` guesses the size of the operation once and passes it on: a
 * constant gains the bits that suit its value, while a symbol is cut to the full size.
 * `narrow_displacements` does similar work for addresses, and may drop a displacement altogether.
 * Both belong before the choice of a template, which compares these bits; `finalize_imm` comes
 * after it and settles what is still open.
 */
#include "assembler/config/x86/matching/value_sizes.h"

#include <algorithm>
#include <bit>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/matching/operand_size.h"
#include "assembler/expressions/expression_fixups.h"
#include "assembler/fragments/fixup.h"

namespace kel::x86 {
namespace {

constexpr operand_bits dword_or_more = op::imm32 | op::imm32s | op::imm64;
constexpr operand_bits word_or_more = op::imm16 | dword_or_more;
constexpr operand_bits full_displacements = op::disp16 | op::disp32 | op::disp32s;

// In a 16-bit field 0xffe0 is -32, and so fits a sign-extended byte.
void sign_extend_word(kel_value& value) {
  // A negative number is far above UINT16_MAX when taken as unsigned and stays as it is, as does
  // 0x12345.
  if (value <= UINT16_MAX) value = static_cast<int16_t>(value);
}

// Under ".code16vix" a push has 32 bits, and so must its immediate.
bool is_widened_stack_operation() {
  const auto uses_stack = [](const insn_template& row) {
    return row.opcode_modifier.default_size();
  };
  return target.stack_is_32bit &&
         std::any_of(insn.templates.begin(), insn.templates.end(), uses_stack);
}

// A written suffix wins. Without registers only the code size is left to go by, and it gives an
// answer only for 16-bit operands.
size_suffix guess_suffix() {
  if (insn.suffix != size_suffix::none) return insn.suffix;
  if (insn.reg_operand_count == 0) {
    if (!has_16bit_operands()) return size_suffix::none;
    return is_widened_stack_operation() ? size_suffix::l : size_suffix::w;
  }
  // Counts down so that the destination, which comes last, decides before the sources.
  for (unsigned n = insn.operand_count; n-- > 0;) {
    const size_suffix suffix = suffix_of_register(insn.op_types[n]);
    if (suffix != size_suffix::none) return suffix;
  }
  return size_suffix::none;
}

operand_bits smallest_imm_types(kel_value value) {
  // The i486 is faster with a count of 1 in a byte of its own.
  if (value == 1 && target.tune_kind != processor_kind::i486) return op::imm1 | op::any_imm;
  if (fits_in_signed_byte(value)) return op::any_imm;
  // 200 gets here: imm8 holds it, but imm8s would make it negative. The signed test has to come
  // first, because 100 would pass this one too and lose imm8s.
  if (value <= UINT8_MAX) return op::imm8 | word_or_more;
  return fits_in_word(value) ? word_or_more : dword_or_more;
}

// A constant that is too large for the operation still matches, and is cut with a warning.
void size_constant(operand_type& type, kel_value& value, size_suffix guess) {
  if (guess == size_suffix::b || guess == size_suffix::w) {
    // In a word operation 0xffe0 gets the word sizes here. Then it becomes -32, and the call below
    // adds the byte sizes.
    type.set(guess == size_suffix::b ? op::any_imm : word_or_more);
    sign_extend_word(value);
  }
  type.set(smallest_imm_types(value));
  // A 64-bit operation sign-extends its 32-bit field, so only the signed form may match.
  if (guess == size_suffix::q) type.clear(op::imm32);
}

operand_bits full_immediate(size_suffix suffix) {
  switch (suffix) {
    case size_suffix::b: return op::imm8;
    case size_suffix::w: return op::imm16;
    case size_suffix::l: return op::imm32;
    case size_suffix::q: return op::imm32s | op::imm64;
    default: return {};
  }
}

// An unknown value takes the full size of the operation, if the mnemonic has such a form.
void size_symbolic(unsigned operand, size_suffix guess) {
  const operand_bits full = full_immediate(guess);
  const auto takes_it = [&](const insn_template& row) {
    return row.operand_types[operand].has(full);
  };
  // One row that takes the size is enough. If there is none, the types stay as they were, so that
  // another form can still match.
  if (std::any_of(insn.templates.begin(), insn.templates.end(), takes_it)) {
    insn.op_types[operand] &= full;
  }
}

void narrow_constant_displacement(unsigned operand) {
  operand_type& type = insn.op_types[operand];
  kel_value& value = insn.expr(operand).add_number;
  if (type.has(op::disp16)) sign_extend_word(value);
  // Beside a base or an index, a displacement of 0 adds nothing. The count must fall with it,
  // because `compress_displacement` relies on the count before it reads the expression, which is
  // gone here.
  if (value == 0 && type.has(op::base_index)) {
    type.clear(op::any_disp);
    insn.op_values[operand].expr = nullptr;
    --insn.disp_operand_count;
    return;
  }
  // The swap comes before the next test, which does not look for disp64: otherwise an 8 that came
  // with disp64 alone would get no disp8.
  if (type.has(op::disp64)) type = type.without(op::disp64) | op::disp32s;
  if (type.has(full_displacements) && fits_in_signed_byte(value)) type.set(op::disp8);
}

// The call through a descriptor is only marked: its relocation has no field.
[[gnu::cold]] void mark_descriptor_call(unsigned operand) {
  fixup_new_expr(current_frag, frag_current_offset(), 0, insn.expr(operand), false,
                 insn.op_relocs[operand]);
  insn.op_types[operand].clear(op::any_disp);
}

// False for an empty set too, so `finalize_imm` also reports an error when the choice has filtered
// out every size.
bool is_one_size(operand_bits sizes) { return std::has_single_bit(sizes.bits()); }

operand_bits choose_immediate_size(operand_bits sizes) {
  switch (insn.suffix) {
    case size_suffix::none: break;
    case size_suffix::b: return sizes & (op::imm8 | op::imm8s);
    case size_suffix::w:
    case size_suffix::q: return sizes & full_immediate(insn.suffix);
    default: return sizes & op::imm32;
  }
  // Without a suffix, imm16, imm32 and imm32s together mean that only the operand size is open,
  // and the mode decides it.
  if (sizes.has(op::imm16) && !sizes.has(op::imm8 | op::imm8s | op::imm64)) {
    return has_16bit_operands() ? op::imm16 : op::imm32s;
  }
  if (has_rex_w()) return sizes & op::imm32s;
  // The prefix switches to the size that is not the default of the mode.
  if (insn.has_prefix(data_slot)) return sizes & (in_16bit_code() ? op::imm32 : op::imm16);
  return sizes;
}

}  // namespace

void optimize_imm() {
  const size_suffix guess = guess_suffix();
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    if (!insn.op_types[n].has(op::any_imm)) continue;
    expression& value = insn.expr(n);
    if (value.op == expr_op::constant) {
      size_constant(insn.op_types[n], value.add_number, guess);
    } else {
      size_symbolic(n, guess);
    }
  }
}

void narrow_displacements() {
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    if (!insn.op_types[n].has(op::any_disp)) continue;
    const qiv::qiv_reloc_code code = insn.op_relocs[n];
    if (insn.expr(n).op == expr_op::constant) {
      narrow_constant_displacement(n);
    } else if (code == qiv::QIV_RELOC_386_TLS_DESC_CALL ||
               code == qiv::QIV_RELOC_X86_64_TLSDESC_CALL) {
      mark_descriptor_call(n);
    } else {
      insn.op_types[n].clear(op::disp64);
    }
  }
}

bool finalize_imm() {
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    operand_type& type = insn.op_types[n];
    const operand_bits sizes = type.bits(op::any_imm);
    if (sizes.empty() || is_one_size(sizes)) continue;
    const operand_bits size = choose_immediate_size(sizes);
    if (!is_one_size(size)) {
      kel_error("no instruction mnemonic suffix given; can't determine immediate size");
      return false;
    }
    type = size;
  }
  return true;
}

}  // namespace kel::x86
