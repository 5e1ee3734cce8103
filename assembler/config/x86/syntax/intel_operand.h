// One operand in Intel syntax: a register, a value, or "size ptr seg:[base + index*scale + value]"
// with its terms in any order. It is recorded exactly as its AT&T spelling would be.

#pragma once

#include <string_view>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/syntax/intel_plain_operand.h"

namespace kel::x86 {

// Whether the mnemonic's operand is the target of a branch, which no mark shows to be indirect.
inline bool has_branch_target() {
  const insn_template& row = insn.first_template();
  return is_relative_branch(row) || row.opcode_modifier.jump == jump_kind::far;
}

// Parses the current operand and records it in `insn`. There is a NUL at `end`. False after an
// error.
bool i386_intel_operand(char* start, char* end);

// The operands that compilers write most need neither the parser nor a search for their end.
class PlainIntelOperand {
 public:
  // Reads the operand at `start`, without a message for a text of any other form.
  explicit PlainIntelOperand(char* start);

  // The ',' or the end of the text behind the operand; null if it is of another form.
  char* end() const { return end_; }

  // Records it as the current operand, by way of the parser where its symbol needs that. There is a
  // NUL at the end. False after an error.
  bool record();

 private:
  std::string_view text_;
  plain_operand operand_;
  char* end_ = nullptr;
};

}  // namespace kel::x86
