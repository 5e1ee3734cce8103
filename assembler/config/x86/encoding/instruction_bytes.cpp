#include "assembler/config/x86/encoding/instruction_bytes.h"

#include "assembler/expressions/expression_fixups.h"
#include "assembler/fragments/fixup.h"
#include "assembler/messages/messages.h"

namespace kel::x86 {

void report_code_in_zero_fill_section() {
  kel_error("attempt to store non-zero value in section `%s'", current_section->name);
}

void InstructionBytes::append_to_section() const {
  const uint8_t* const start = append_code(bytes());
  if (start == nullptr) return;
  for (const open_field& field : fields()) {
    fixup& fix = fixup_new_expr(current_frag, frag_offset_of(start) + field.offset, field.size,
                                *field.value, field.pc_relative, field.code);
    fix.is_signed = field.is_signed;
    fix.second_target_bit = field.is_relaxable_load;
  }
}

}  // namespace kel::x86
