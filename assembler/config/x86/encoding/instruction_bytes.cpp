#include "assembler/config/x86/encoding/instruction_bytes.h"

#include <cstring>

#include "assembler/fragments/fixup.h"
#include "assembler/fragments/frag.h"

namespace kel::x86 {

void InstructionBytes::append_to_section() const {
  if (current_section == absolute_section) {
    absolute_location_counter += size_;
    return;
  }
  uint8_t* const start = frag_append_fixed(size_);
  std::memcpy(start, bytes_.data(), size_);
  for (const open_field& field : std::span{fields_}.first(field_count_)) {
    fixup& fix = fixup_new_expr(current_frag, frag_offset_of(start) + field.offset, field.size,
                                *field.value, field.pc_relative, field.code);
    fix.is_signed = field.is_signed;
    fix.second_target_bit = field.is_relaxable_load;
  }
}

}  // namespace kel::x86
