// Settles the operand size of a matched instruction as a suffix letter, and puts it into the opcode
// and the prefixes.

#pragma once

#include "assembler/config/x86/instruction.h"

namespace kel::x86 {

// None for anything but an integer register.
inline size_suffix suffix_of_register(operand_type type) {
  if (!type.is(reg_class::general)) return size_suffix::none;
  if (type.has(op::byte)) return size_suffix::b;
  if (type.has(op::word)) return size_suffix::w;
  if (type.has(op::dword)) return size_suffix::l;
  return type.has(op::qword) ? size_suffix::q : size_suffix::none;
}

// False after an error.
bool process_suffix();

}  // namespace kel::x86
