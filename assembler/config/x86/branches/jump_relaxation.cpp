// The relaxation hooks. A jump starts in its short form, with only its opcode in the fixed part,
// and grows along `i386_relax_table` when its target is out of reach. One whose target is for the
// linker to find becomes long at once.

#include "assembler/config/x86/branches/branch_frags.h"
#include "assembler/config/x86/relocations.h"
#include "assembler/fragments/fixup.h"
#include "assembler/symbols/symbol.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/relaxation.h"

namespace kel::x86 {
namespace {

constexpr uint8_t long_jump_opcode = 0xe9;
constexpr uint8_t two_byte_escape = 0x0f;
constexpr uint8_t long_condition_offset = 0x10;  // from 0x70 to 0x80
constexpr uint8_t inverted_condition = 1;
constexpr uint8_t long_jump16_size = 3;

// A displacement of one byte counts from its own end.
constexpr relax_table_entry short_form(relax_kind kind, uint32_t size_bits) {
  return {INT8_MAX + 1, INT8_MIN + 1, 1,
          static_cast<uint8_t>(relax_state(kind, size_bits | relax_long))};
}

constexpr relax_table_entry long_form(uint8_t length) { return {0, 0, length, 0}; }

bool is_code16(const frag& jump) { return (jump.subtype & relax_code16) != 0; }

// Rewrites the opcode as that of the long form. Returns the size of the field that is to follow.
size_t widen_opcode(frag& jump) {
  uint8_t* opcode = jump.variable_part() - 1;
  const relax_kind kind = relax_kind_of(jump);
  if (kind == relax_kind::jump) {
    opcode[0] = long_jump_opcode;
  } else if (kind == relax_kind::conditional_jump_8086 && is_code16(jump)) {
    // On the opposite condition, hop over a long jump.
    opcode[0] ^= inverted_condition;
    opcode[1] = long_jump16_size;
    opcode[2] = long_jump_opcode;
    jump.fixed_size += 2;
  } else {
    opcode[1] = opcode[0] + long_condition_offset;
    opcode[0] = two_byte_escape;
    jump.fixed_size += 1;
  }
  return is_code16(jump) ? sizeof(int16_t) : sizeof(int32_t);
}

bool must_stay_short(const frag& jump) {
  return target.no_cond_jump_promotion && relax_kind_of(jump) != relax_kind::jump;
}

// Gives the jump its final form, and a fixup for its target. Returns the bytes added.
kel_value leave_to_linker(frag& jump) {
  const kel_value old_size = jump.fixed_size;
  auto code = static_cast<qiv::qiv_reloc_code>(jump.variable_size);
  const bool stays_short = code == qiv::QIV_RELOC_NONE && must_stay_short(jump);
  const size_t size = stays_short ? sizeof(int8_t) : widen_opcode(jump);
  if (code == qiv::QIV_RELOC_NONE) {
    code = reloc_for_size(size, true, field_sign::is_signed, qiv::QIV_RELOC_NONE);
  }

  fixup& fix = fixup_new_symbol(&jump, jump.fixed_size, size, jump.sym, jump.offset, true, code);
  fix.is_signed = stays_short;
  fix.set_position(jump.where());
  jump.fixed_size += size;
  frag_close_as_fill(jump);
  return jump.fixed_size - old_size;
}

void convert_jump(frag& jump) {
  size_t size = sizeof(int8_t);
  if ((jump.subtype & relax_long) != 0) {
    if (must_stay_short(jump)) kel_warn_where(jump.where(), "long jump required");
    size = widen_opcode(jump);
  }
  uint8_t* field = jump.variable_part();
  jump.fixed_size += size;
  number_to_chars_littleendian(field, S_GET_VALUE(*jump.sym) + jump.offset - jump.fixed_end(),
                               size);
}

}  // namespace
}  // namespace kel::x86

namespace kel {

using x86::relax_code16;
using x86::relax_kind;

constinit const std::array<relax_table_entry, 12> i386_relax_table{
    x86::short_form(relax_kind::jump, 0),
    x86::short_form(relax_kind::jump, relax_code16),
    x86::long_form(4),
    x86::long_form(2),
    x86::short_form(relax_kind::conditional_jump, 0),
    x86::short_form(relax_kind::conditional_jump, relax_code16),
    x86::long_form(5),
    x86::long_form(3),
    x86::short_form(relax_kind::conditional_jump_8086, 0),
    x86::short_form(relax_kind::conditional_jump_8086, relax_code16),
    x86::long_form(5),
    x86::long_form(4),
};
static_assert(std::tuple_size_v<decltype(i386_relax_table)> ==
              (static_cast<size_t>(relax_kind::conditional_jump_8086) + 1) *
                  x86::relax_kind_stride);

kel_value i386_frag_max_var(const frag& fragment) {
  kel_check(fragment.kind == frag_kind::machine);
  return x86::relax_kind_of(fragment) == relax_kind::jump ? sizeof(int32_t) : x86::max_jump_tail;
}

// As much as the tail of a jump, the most that the target reserves for any other variable part.
kel_value i386_insertion_max_var() { return x86::max_jump_tail; }

kel_value md_estimate_frag_size(frag& fragment, qiv::qiv_section* section) {
  kel_check(x86::is_jump(fragment));
  const symbol* sym = fragment.sym;
  if (sym == nullptr || S_GET_SEGMENT(*sym) != section || S_IS_WEAK(*sym)) {
    return x86::leave_to_linker(fragment);
  }
  return i386_relax_table[fragment.subtype].length;
}

kel_signed i386_generic_table_relax_frag(qiv::qiv_section* section, frag& fragment,
                                         kel_signed stretch) {
  return frag_relax_by_table(section, fragment, stretch);
}

void md_convert_frag(frag& fragment) { x86::convert_jump(fragment); }

}  // namespace kel
