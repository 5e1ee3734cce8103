// Registers in source text: by name, or through a symbol that is equated to one. A name is a
// register only if the selected processor and the code mode have it.

#pragma once

#include "assembler/config/x86/tables/registers.h"
#include "assembler/config/x86/target_state.h"

namespace kel::x86 {

// Stands for an equate to a register that cannot be used. The error has been reported.
inline constexpr reg_entry bad_register{.spelling = "<bad>"};

struct parsed_register {
  const reg_entry* reg = nullptr;  // null when the text is no register
  char* end = nullptr;

  explicit operator bool() const { return reg != nullptr; }
  bool is_bad() const { return reg == &bad_register; }
};

// A name, with or without its '%'.
parsed_register parse_register_name(char* text);

parsed_register parse_register_equate(char* text);

// A name as the syntax in force demands it, or an equate.
inline parsed_register parse_register_operand(char* text) {
  if (*text == '%' || target.allow_naked_reg) {
    if (const parsed_register named = parse_register_name(text)) return named;
  }
  return target.register_equates_possible ? parse_register_equate(text) : parsed_register{};
}

// A register that only EVEX can encode makes that the instruction's preference.
bool register_usable(const reg_entry& reg);

}  // namespace kel::x86
