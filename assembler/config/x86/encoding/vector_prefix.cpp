// The layouts, with "~" for a field that is stored inverted:
//
//   VEX, short   c5    | ~R ~vvvv L pp
//   VEX and XOP  c4/8f | ~R ~X ~B mmmmm      | W ~vvvv L pp
//   EVEX         62    | ~R ~X ~B ~R' 00 mm  | W ~vvvv 1 pp | z L'L b ~V' aaa

#include "assembler/config/x86/encoding/vector_prefix.h"

#include <utility>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/matching/vector_operands.h"

namespace kel::x86 {
namespace {

constexpr uint8_t short_vex_escape = 0xc5;
constexpr uint8_t vex_escape = 0xc4;
constexpr uint8_t xop_escape = 0x8f;
constexpr uint8_t evex_escape = 0x62;
constexpr unsigned first_xop_map = 8;
constexpr unsigned vvvv_mask = 0xf;
constexpr unsigned fifth_register_bit = 0x10;
constexpr unsigned xmm_bytes = 16;

const opcode_modifier& modifier() { return insn.tmpl.opcode_modifier; }

unsigned vvvv_number() {
  return insn.vex.vvvv_reg != nullptr ? register_number(*insn.vex.vvvv_reg) : 0;
}

unsigned implied_prefix_code() {
  switch (insn.tmpl.base_opcode >> 8 * insn.tmpl.opcode_length) {
    case 0: return 0;
    case prefix::data_size: return 1;
    case prefix::rep: return 2;
    case prefix::repne: return 3;
    default: kel_internal_error();
  }
}

unsigned map_code() {
  const auto distance_from = [](opcode_prefix_kind first) {
    return static_cast<unsigned>(modifier().opcode_prefix) - static_cast<unsigned>(first);
  };
  return modifier().opcode_prefix >= opcode_prefix_kind::map_xop8
             ? first_xop_map + distance_from(opcode_prefix_kind::map_xop8)
             : 1 + distance_from(opcode_prefix_kind::map_0f);
}

unsigned w_bit(unsigned when_ignored) {
  const unsigned from_rex = (insn.rex & rex_w) != 0 ? 1 : 0;
  switch (modifier().vex_w) {
    case vex_w_kind::w0: return 0;
    case vex_w_kind::w1: return 1;
    case vex_w_kind::ignored: return when_ignored | from_rex;
    case vex_w_kind::none: break;
  }
  return in_64bit_code() ? from_rex : when_ignored;
}

unsigned inverted_rxb() { return ~insn.rex & (rex_r | rex_x | rex_b); }

// The byte that ends with "vvvv L pp", without its top bit.
unsigned vvvv_length_prefix(unsigned length) {
  return (~vvvv_number() & vvvv_mask) << 3 | length << 2 | implied_prefix_code();
}

void set_prefix(std::initializer_list<unsigned> bytes) {
  for (const unsigned byte : bytes) insn.vex.bytes[insn.vex.length++] = byte;
}

// The short prefix has no B bit. Moving the one high register from ModRM.rm to another field makes
// that unnecessary.
bool wants_rm_freed() {
  return insn.rex == rex_b && insn.mem_operand_count == 0 &&
         insn.vec_pref != vector_preference::vex3 &&
         modifier().opcode_prefix == opcode_prefix_kind::map_0f;
}

bool switch_to_store_form(const insn_template& row) {
  if (insn.dir_pref != direction_preference::none || insn.imm_operand_count != 0 ||
      !(modifier().direction || modifier().load_form) ||
      insn.op_types[0] != insn.op_types[insn.last_operand()]) {
    return false;
  }
  std::swap(insn.modrm.rm, insn.modrm.reg);
  insn.rex = rex_r;
  if (modifier().direction) {
    insn.tmpl.base_opcode ^= opcode::simd_direction_bit(insn.tmpl.base_opcode);
  } else {
    insn.tmpl = *std::next(&row);
  }
  return true;
}

void swap_commutative_sources() {
  const reg_entry* const source = insn.vex.vvvv_reg;
  if (!modifier().static_rounding || !(modifier().sse2avx || options.optimize_level >= 2) ||
      source == nullptr || source->flags.has(reg_rex)) {
    return;
  }
  insn.vex.vvvv_reg = source + (insn.modrm.rm + rex_register_distance - source->number);
  insn.modrm.rm = source->number;
  insn.rex = 0;
}

unsigned vex_length() {
  if (modifier().vex == vex_kind::scalar) return options.vex_scalar_length;
  if (modifier().vex == vex_kind::vex256) return 1;
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    if (insn.op_types[n].has(op::ymmword) &&
        insn.tmpl.operand_types[n].has_all(op::xmmword | op::ymmword)) {
      return 1;
    }
  }
  return 0;
}

// The last operand that could have had another length decides.
unsigned length_from_operands() {
  for (unsigned n = insn.operand_count; n-- > 0;) {
    if (count_sizes(insn.tmpl.operand_types[n], op::vector_sizes) < 2) continue;
    const operand_type type = insn.op_types[n];
    if (type.has(op::zmmword)) return 2;
    if (type.has(op::ymmword)) return 1;
    if (type.has(op::xmmword)) return 0;
    if (is_broadcast_operand(n)) return std::countr_zero(insn.broadcast_op->bytes / xmm_bytes);
  }
  kel_internal_error();
}

// The field holds the rounding control instead, when there is one.
unsigned evex_length() {
  if (insn.rounding_op) {
    const rounding_kind kind = insn.rounding_op->kind;
    return kind == rounding_kind::sae_only ? options.evex_ignored_rounding
                                           : static_cast<unsigned>(kind);
  }
  switch (modifier().evex) {
    case evex_kind::evex128: return 0;
    case evex_kind::evex256: return 1;
    case evex_kind::evex512: return 2;
    case evex_kind::ignored: return options.evex_ignored_length;
    default: return length_from_operands();
  }
}

}  // namespace

void build_vex_prefix(const insn_template& row) {
  if (wants_rm_freed() && !switch_to_store_form(row)) swap_commutative_sources();

  const unsigned w = w_bit(options.vex_ignored_w);
  const unsigned map = map_code();
  const unsigned tail = vvvv_length_prefix(vex_length());
  if (w == 0 && modifier().opcode_prefix == opcode_prefix_kind::map_0f &&
      (insn.rex & (rex_w | rex_x | rex_b)) == 0 && insn.vec_pref != vector_preference::vex3) {
    set_prefix({short_vex_escape, (inverted_rxb() & rex_r) << 5 | tail});
  } else {
    const unsigned escape = map >= first_xop_map ? xop_escape : vex_escape;
    set_prefix({escape, inverted_rxb() << 5 | map, w << 7 | tail});
  }
}

void build_evex_prefix() {
  // A register in ModRM.rm has no index, and borrows X for its fifth bit. A vector index borrows
  // V'.
  const unsigned rxb = inverted_rxb() & ~((insn.vrex & rex_b) != 0 ? rex_x : 0U);
  const unsigned low_reg = (insn.vrex & rex_r) == 0 ? 1 : 0;
  const unsigned low_vvvv = (vvvv_number() & fifth_register_bit) == 0 && (insn.vrex & rex_x) == 0;

  const write_mask mask = insn.mask_op.value_or(write_mask{});
  const unsigned zeroing = mask.zeroing ? 1 : 0;
  const unsigned embedded = insn.rounding_op || insn.broadcast_op ? 1 : 0;
  set_prefix({evex_escape, rxb << 5 | low_reg << 4 | map_code(),
              w_bit(options.evex_ignored_w) << 7 | vvvv_length_prefix(1),
              zeroing << 7 | evex_length() << 5 | embedded << 4 | low_vvvv << 3 | mask.number});
}

}  // namespace kel::x86
