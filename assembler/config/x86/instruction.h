// The instruction that is being assembled. The parsers fill this record, matching adds a copy of a
// template, and the encoder edits both until the bytes can be read off. Operands are always in AT&T
// order, with the destination last.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "assembler/config/x86/opcodes.h"
#include "assembler/config/x86/tables/registers.h"
#include "assembler/config/x86/tables/templates.h"
#include "assembler/config/x86/target_state.h"
#include "assembler/expressions/expression.h"
#include "object-library/core/relocation_codes.h"

namespace kel::x86 {

inline constexpr unsigned max_immediates = 2;
inline constexpr unsigned max_displacements = 2;
inline constexpr unsigned max_memory_operands = 2;

enum class size_suffix : char {
  none = 0,
  long_double = 1,  // no letter: Intel syntax's 80-bit memory and far pointers
  b = 'b',
  w = 'w',
  l = 'l',
  s = 's',
  q = 'q',
};

// An instruction has at most one prefix of each class. They are written in this order.
enum prefix_slot : uint8_t {
  wait_slot,
  segment_slot,
  address_slot,
  data_slot,
  repeat_slot,
  lock_slot,
  rex_slot,
  prefix_slot_count,
};

// What the pseudo-prefixes ask for.
enum class direction_preference : uint8_t { none, load, store, swap };
enum class displacement_preference : uint8_t { none, bits8, bits16, bits32 };
enum class vector_preference : uint8_t { none, vex, vex3, evex, conflicting };

// The decorations of AVX-512, each with the operand that carries it.
struct write_mask {
  uint8_t operand = 0;
  uint8_t number = 0;  // 0 until a register is given
  bool zeroing = false;
};

struct broadcast {
  uint8_t operand = 0;
  uint8_t elements = 0;
  uint8_t bytes = 0;  // of all the elements; the template decides
};

// The first four are in the order of their encoding.
enum class rounding_kind : uint8_t { nearest, down, up, zero, sae_only };

struct rounding_control {
  uint8_t operand = 0;
  rounding_kind kind = rounding_kind::nearest;
};

enum class modrm_mode : uint8_t { no_displacement, disp8, full_displacement, registers };
inline constexpr uint8_t rm_sib_follows = 4;
inline constexpr uint8_t no_base = 5;  // as ModRM.rm or as a base, without a displacement mode

struct modrm_fields {
  uint8_t rm = 0;
  uint8_t reg = 0;
  modrm_mode mod = modrm_mode::no_displacement;
};

struct sib_fields {
  uint8_t base = 0;
  uint8_t index = 0;
  uint8_t scale = 0;
};

struct vex_prefix {
  std::array<uint8_t, 4> bytes{};
  uint8_t length = 0;
  const reg_entry* vvvv_reg = nullptr;
};

struct operand_value {
  const reg_entry* reg = nullptr;
  expression* expr = nullptr;  // of an immediate or a displacement
};

using operand_flags = util::FlagSet<struct operand_flags_tag, uint8_t>;
inline constexpr operand_flags operand_pc_relative{0x1};
inline constexpr operand_flags operand_memory{0x2};

// The part of the record that every instruction starts afresh.
struct insn_summary {
  const reg_entry* base_reg = nullptr;
  const reg_entry* index_reg = nullptr;
  std::array<const seg_entry*, max_memory_operands> seg_override{};  // by memory operand
  const insn_template* repeat_prefix = nullptr;  // rep and its kin, bnd, xacquire or xrelease
  vex_prefix vex;

  uint8_t operand_count = 0;
  uint8_t reg_operand_count = 0;
  uint8_t disp_operand_count = 0;
  uint8_t mem_operand_count = 0;
  uint8_t imm_operand_count = 0;
  size_suffix suffix = size_suffix::none;
  uint8_t log2_scale = 0;
  bool absolute_jump = false;  // the target is written as an indirect one

  std::array<uint8_t, prefix_slot_count> prefix_bytes{};
  uint8_t prefix_count = 0;
  bool notrack = false;
  bool lock_extends_register = false;  // the lock prefix stands for the top bit of %cr8 to %cr15

  direction_preference dir_pref = direction_preference::none;
  displacement_preference disp_pref = displacement_preference::none;
  vector_preference vec_pref = vector_preference::none;
  bool rex_pref = false;
  bool no_optimize = false;
  bool has_expression = false;  // an operand needed the expression parser

  std::optional<write_mask> mask_op;
  std::optional<rounding_control> rounding_op;
  std::optional<broadcast> broadcast_op;
  uint8_t disp8_shift = 0;  // EVEX counts an 8-bit displacement in units of 2^this

  bool short_form = false;  // the register is in the low bits of the opcode
  bool got_tls_reloc = false;
  modrm_fields modrm;
  sib_fields sib;
  uint8_t rex = 0;
  uint8_t vrex = 0;  // the same bits, for the fifth bit of a register's number
};

// The rest is written before it is read, so nothing is spent on clearing it. Operands beyond
// `operand_count` are stale.
struct insn_state : insn_summary {
  template_group templates;  // of the mnemonic
  insn_template tmpl;

  std::array<operand_type, max_operands> op_types{};
  std::array<operand_value, max_operands> op_values{};
  std::array<operand_flags, max_operands> op_flags{};
  std::array<qiv::qiv_reloc_code, max_operands> op_relocs{};
  std::array<expression, max_immediates> imm_exprs{};
  std::array<expression, max_displacements> disp_exprs{};
  std::string_view first_mem_text;
  int current_operand = -1;  // while one is parsed

  void reset() { static_cast<insn_summary&>(*this) = {}; }

  // Adds an operand, and returns its number.
  unsigned open_operand(operand_type type) {
    const unsigned n = operand_count++;
    op_types[n] = type;
    op_values[n] = {};
    op_flags[n] = {};
    op_relocs[n] = qiv::QIV_RELOC_NONE;
    return n;
  }

  // These give an operand the next free expression.
  expression& take_immediate(unsigned n) {
    return *(op_values[n].expr = &imm_exprs[imm_operand_count++]);
  }
  expression& take_displacement(unsigned n) {
    return *(op_values[n].expr = &disp_exprs[disp_operand_count++]);
  }

  unsigned last_operand() const { return operand_count - 1U; }
  const reg_entry& reg(unsigned n) const { return *op_values[n].reg; }
  expression& expr(unsigned n) const { return *op_values[n].expr; }
  bool is_memory(unsigned n) const { return op_flags[n].has(operand_memory); }
  bool has_prefix(prefix_slot slot) const { return prefix_bytes[slot] != 0; }

  // The first of them. There must be one.
  unsigned memory_operand() const {
    unsigned n = 0;
    while (!is_memory(n)) ++n;
    return n;
  }

  // What is known of the mnemonic before a template is chosen.
  const insn_template& first_template() const { return templates.front(); }
};

inline constinit insn_state insn;

// Null after the report that its class is taken already.
std::optional<prefix_slot> add_prefix(uint8_t byte);
void remove_prefix(prefix_slot slot);

// Decorations stay with their operands.
void swap_operand_slots(unsigned a, unsigned b);

// The operand size and the address size are the code mode's unless a prefix switches them.
inline bool has_16bit_operands() { return in_16bit_code() != insn.has_prefix(data_slot); }
inline bool has_16bit_addresses() {
  return !in_64bit_code() && in_16bit_code() != insn.has_prefix(address_slot);
}

inline bool has_rex_w() { return (insn.prefix_bytes[rex_slot] & rex_w) != 0; }

inline constexpr uint8_t bx_number = 3;
inline constexpr uint8_t sp_number = 4;
inline constexpr uint8_t bp_number = 5;
inline constexpr uint8_t si_number = 6;
inline constexpr uint8_t di_number = 7;
inline constexpr uint8_t cs_number = 1;
inline constexpr uint8_t fs_number = 4;

// What a REX bit adds to a register's number, and to its row in the table.
inline constexpr int rex_register_distance = 8;

// 0 to 31.
inline unsigned register_number(const reg_entry& reg) {
  return reg.number + (reg.flags.has(reg_rex) ? 8U : 0U) + (reg.flags.has(reg_vrex) ? 16U : 0U);
}

// The segment of an address with this base, which may be null.
inline const seg_entry& default_segment_of(const reg_entry* base) {
  const bool is_stack = base != nullptr && !base->flags.has(reg_rex) &&
                        (base->number == sp_number || base->number == bp_number);
  return is_stack ? ss_segment : ds_segment;
}

inline bool is_relative_branch(const insn_template& row) {
  const jump_kind jump = row.opcode_modifier.jump;
  return jump == jump_kind::relaxable || jump == jump_kind::dword;
}

inline bool is_string_instruction(const insn_template& row) {
  return row.opcode_modifier.is_string != string_kind::none;
}

inline bool is_near_return(const insn_template& row) {
  return row.is_legacy() && opcode::is_any_width(row.base_opcode, opcode::ret_popping);
}

inline bool is_near_indirect_branch(const insn_template& row) {
  return row.is_legacy() && row.base_opcode == opcode::branch_group &&
         (row.extension_opcode == opcode::call_extension ||
          row.extension_opcode == opcode::jmp_extension);
}

// What the letters of a mnemonic say of its x87 memory operand.
enum class x87_kind : uint8_t { none, floating, integer, control };
x87_kind float_mnemonic_kind(std::string_view mnemonic);

}  // namespace kel::x86
