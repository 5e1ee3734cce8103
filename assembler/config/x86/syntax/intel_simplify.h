// Takes the expression of an Intel operand apart: the registers, the scale, the segment and the
// size go into a record, and what remains is the displacement or the immediate.

#pragma once

#include <cstdint>

#include "assembler/config/x86/tables/registers.h"
#include "assembler/expressions/expression.h"

namespace kel::x86 {

struct intel_state {
  expr_op op_modifier = expr_op::absent;  // the outermost "... ptr"
  bool has_offset = false;
  bool is_mem = false;  // it names a place and not a number
  bool has_symbol_in_brackets = false;
  uint8_t log2_scale = 0;
  const reg_entry* reg = nullptr;  // outside brackets
  const reg_entry* base = nullptr;
  const reg_entry* index = nullptr;
  symbol* seg = nullptr;               // several segments form a chain of full pointers
  const reg_entry* seg_reg = nullptr;  // in place of `seg`, for a register read without the parser
};

// No symbol is changed. False after an error.
bool i386_intel_simplify(expression& expr, intel_state& parts);

// The same for a value that is no operand, where no register may stand.
bool i386_intel_simplify(expression& expr);

}  // namespace kel::x86
