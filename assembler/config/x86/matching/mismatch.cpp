/*
 * Turns the reason why no template fits an instruction into an error message for the user.
 * report_mismatch takes the mnemonic from the first template in the list, not from insn.tmpl,
 * because template matching calls it when no row was adopted. The phrase itself comes from
 * describe, except for `unsupported`, which has a sentence of its own.
 */
#include "assembler/config/x86/matching/mismatch.h"

#include "assembler/config/x86/instruction.h"

namespace kel::x86 {
namespace {

std::string_view describe(match_error error) {
  using enum match_error;
  switch (error) {
    case operand_size: return "operand size mismatch";
    case operand_type: return "operand type mismatch";
    case register_type: return "register type mismatch";
    case number_of_operands: return "number of operands mismatch";
    case invalid_suffix: return "invalid instruction suffix";
    case bad_imm4: return "constant doesn't fit in 4 bits";
    case intel_mnemonic: return "unsupported with Intel mnemonic";
    case syntax: return "unsupported syntax";
    case invalid_sib_address: return "invalid SIB address";
    case invalid_vsib_address: return "invalid VSIB address";
    case vector_registers_not_distinct:
      return "mask, index, and destination registers must be distinct";
    case tile_registers_not_distinct: return "all tmm registers must be distinct";
    case vector_index_register: return "unsupported vector index register";
    case unsupported_broadcast: return "unsupported broadcast";
    case broadcast_needed: return "broadcast is needed for operand of such type";
    case unsupported_masking: return "unsupported masking";
    case mask_not_on_destination: return "mask not on destination operand";
    case no_default_mask: return "default mask isn't allowed";
    case unsupported_rounding: return "unsupported static rounding/sae";
    case rounding_not_last_immediate:
      // The two syntaxes list operands in opposite orders, so the same misplacement is worded from
      // the other side.
      return target.intel_syntax ? "RC/SAE operand must precede immediate operands"
                                 : "RC/SAE operand must follow immediate operands";
    case invalid_register_operand: return "invalid register operand";
    // Neither has a phrase: report_mismatch handles `unsupported` before it gets here, and `none`
    // is no error. Both end in the internal error below.
    case unsupported:
    case none: break;
  }
  kel_internal_error();
}

}  // namespace

void report_mismatch(match_error error) {
  const std::string_view name = insn.first_template().name();
  if (error == match_error::unsupported) {
    kel_error("unsupported instruction `%s'", name);
  } else {
    kel_error("%s for `%s'", describe(error), name);
  }
}

}  // namespace kel::x86
