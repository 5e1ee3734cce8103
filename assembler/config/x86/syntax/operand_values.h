// What both syntaxes do with a register, an immediate or a displacement once it is parsed. An
// operand starts out with every size that it might have; matching narrows that down. `text` is
// quoted in messages.

#pragma once

#include <string_view>

#include "assembler/config/x86/instruction.h"

namespace kel::x86 {

inline operand_type& current_type() { return insn.op_types[insn.current_operand]; }

inline void record_register(const reg_entry& reg) {
  current_type() = (current_type() | reg.type).without(op::base_index | op::unspecified);
  insn.op_values[insn.current_operand].reg = &reg;
  ++insn.reg_operand_count;
}

// Where the current operand's value goes. Null after the report that there are too many.
expression* open_immediate();
expression* open_displacement();

// These two give an operand its type by its value, and return false after an error.
bool immediate_operand_check(unsigned operand, std::string_view text);
bool parse_displacement(std::string_view text);

// The sizes of a displacement in an address of the current operand.
operand_bits address_displacement_sizes();

inline void report_junk_after_expression(const char* junk) {
  kel_error("junk `%s' after expression", junk);
}

}  // namespace kel::x86
