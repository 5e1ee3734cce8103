// An instruction has up to four operands that are registers or memory and not implied. The
// encodings with more than two hand theirs out first, to VEX.vvvv and to an immediate byte. What
// is left goes to ModRM.rm and ModRM.reg.

#include "assembler/config/x86/encoding/modrm.h"

#include "assembler/config/x86/instruction.h"

namespace kel::x86 {
namespace {

constexpr uint8_t sib_no_index = 4;

// ModRM.rm in 16-bit addressing. The four pairs come first, then si and di by themselves.
constexpr uint8_t rm16_bx_si = 0;
constexpr uint8_t rm16_bp_si = 2;
constexpr uint8_t rm16_si = 4;
constexpr uint8_t rm16_bp = 6;
constexpr uint8_t rm16_bx = 7;
constexpr uint8_t rm16_no_base = 6;

const opcode_modifier& modifier() { return insn.tmpl.opcode_modifier; }
bool may_be_memory(unsigned n) { return insn.tmpl.operand_types[n].has(op::base_index); }

// The numbers of the operands that still need a place, in their order.
class OpenOperands {
 public:
  OpenOperands() {
    for (unsigned n = 0; n < insn.operand_count; ++n) {
      const operand_type type = insn.op_types[n];
      const bool is_free_register = !type.is(reg_class::none) && type.is(reg_instance::none);
      if (is_free_register || insn.is_memory(n)) numbers_[size_++] = n;
    }
  }

  unsigned size() const { return size_; }
  unsigned operator[](unsigned position) const { return numbers_[position]; }

  const reg_entry& take_register(unsigned position) {
    kel_check(position < size_ && !insn.is_memory(numbers_[position]));
    const reg_entry& reg = insn.reg(numbers_[position]);
    for (--size_; position < size_; ++position) numbers_[position] = numbers_[position + 1];
    return reg;
  }

 private:
  std::array<uint8_t, max_operands> numbers_{};
  unsigned size_ = 0;
};

[[gnu::noinline]] uint8_t note_high_register_bits(const reg_entry& reg, uint8_t bit) {
  if (reg.flags.has(reg_rex)) {
    if ((insn.rex & bit) != 0) kel_error("same type of prefix used twice");
    insn.rex |= bit;
  } else if ((insn.rex & bit) != 0 && insn.vex.vvvv_reg == &reg && modifier().sse2avx) {
    insn.vex.vvvv_reg += rex_register_distance;  // a written REX prefix moves both copies
  }
  if (reg.flags.has(reg_vrex)) insn.vrex |= bit;
  return reg.number;
}

// Notes the fourth and the fifth bit of the register's number, and returns the other three. The
// registers of the i386 have neither, and with no REX bit given there is nothing else to do.
uint8_t set_rex_vrex(const reg_entry& reg, uint8_t bit) {
  if (!reg.flags.has(reg_rex | reg_vrex) && (insn.rex & bit) == 0) return reg.number;
  return note_high_register_bits(reg, bit);
}

// The fourth register goes into the high half of an immediate byte, which may have to be added.
void put_register_in_immediate(const reg_entry& reg) {
  const kel_value bits = register_number(reg) << 4U;
  if (insn.imm_operand_count == 0) {
    insn.take_immediate(insn.open_operand(op::imm8)) = constant_expression(bits);
  } else {
    insn.expr(0).add_number |= bits;
  }
}

// Where either of the first two sources may be memory, VEX.W says which is ModRM.rm.
void place_extra_operands(OpenOperands& open) {
  const bool is_w1 = modifier().vex_w == vex_w_kind::w1;
  if (modifier().vex_sources == vex_sources_kind::three) {
    insn.vex.vvvv_reg = &open.take_register(2);
    put_register_in_immediate(open.take_register(is_w1 ? 1 : 0));
  } else if (modifier().vex_sources == vex_sources_kind::two) {
    if (open.size() == 3) insn.vex.vvvv_reg = &open.take_register(is_w1 ? 1 : 0);
  } else if (modifier().vex_vvvv == vvvv_kind::source && open.size() == 3) {
    const bool is_first =
        modifier().swap_sources || (!may_be_memory(open[0]) && may_be_memory(open[1]));
    insn.vex.vvvv_reg = &open.take_register(is_first ? 0 : 1);
  } else if (modifier().vex_vvvv != vvvv_kind::none) {
    insn.vex.vvvv_reg = &open.take_register(open.size() - 1);
  }
}

// Gives the operand a displacement of that size, which is 0 if none was written.
void require_displacement(unsigned n, operand_bits size) {
  if (insn.op_values[n].expr == nullptr) insn.take_displacement(n) = constant_expression(0);
  insn.op_types[n] = insn.op_types[n].without(op::any_disp) | size;
}

operand_bits full_displacement() {
  if (has_16bit_addresses()) return op::disp16;
  return in_64bit_code() && !insn.has_prefix(address_slot) ? op::disp32s : op::disp32;
}

// For an address with a base. `is_required`: without a displacement it would mean another address.
modrm_mode displacement_mode(unsigned n, bool is_required) {
  if (insn.op_values[n].expr == nullptr) {
    if (insn.disp_pref > displacement_preference::bits8) {
      require_displacement(n, full_displacement());
    } else if (is_required || insn.disp_pref == displacement_preference::bits8) {
      require_displacement(n, op::disp8);
    }
  }
  operand_type& type = insn.op_types[n];
  type.clear(op::disp64);
  if (type.has(op::disp8)) return modrm_mode::disp8;
  return type.has(op::any_disp) ? modrm_mode::full_displacement : modrm_mode::no_displacement;
}

void use_sib(uint8_t base) {
  const reg_entry* const index = insn.index_reg;
  const bool has_index = index != nullptr && index->number != no_index_number;
  insn.modrm.rm = rm_sib_follows;
  insn.sib = {base, has_index ? set_rex_vrex(*index, rex_x) : sib_no_index, insn.log2_scale};
}

bool needs_sib() {
  return insn.index_reg != nullptr || modifier().vec_sib == vec_sib_kind::sib_memory;
}

void encode_without_base(unsigned n) {
  require_displacement(n, full_displacement());
  if (needs_sib() || in_64bit_code()) {
    use_sib(no_base);
  } else {
    insn.modrm.rm = has_16bit_addresses() ? rm16_no_base : no_base;
  }
}

void encode_16bit_address(unsigned n, uint8_t base) {
  if (insn.index_reg != nullptr) {
    insn.modrm.rm =
        (base == bp_number ? rm16_bp_si : rm16_bx_si) + insn.index_reg->number - si_number;
  } else if (base >= si_number) {
    insn.modrm.rm = rm16_si + base - si_number;
  } else {
    insn.modrm.rm = base == bp_number ? rm16_bp : rm16_bx;
  }
  insn.modrm.mod = displacement_mode(n, insn.modrm.rm == rm16_no_base);
}

void encode_wide_address(unsigned n, const reg_entry& base) {
  if (base.flags.has(reg_rex)) insn.rex |= rex_b;
  insn.modrm.rm = base.number;
  if (base.number == rm_sib_follows || needs_sib()) use_sib(base.number);
  insn.modrm.mod = displacement_mode(n, base.number == no_base);
}

const seg_entry* encode_address(unsigned n) {
  const reg_entry* const base = insn.base_reg;
  if (base == nullptr) {
    encode_without_base(n);
    return &ds_segment;
  }
  if (base->number == instruction_pointer_number) {
    require_displacement(n, op::disp32s);
    insn.op_flags[n].set(operand_pc_relative);
    insn.modrm.rm = no_base;
  } else if (base->type.has(op::word)) {
    encode_16bit_address(n, base->number);
  } else {
    encode_wide_address(n, *base);
  }
  return &default_segment_of(base);
}

void encode_reg_field(const reg_entry& reg) {
  // Outside 64-bit code, a lock prefix selects the upper eight control registers.
  if (reg.flags.has(reg_rex) && !in_64bit_code()) {
    add_prefix(prefix::lock);
    insn.lock_extends_register = true;
    insn.modrm.reg = reg.number;
  } else {
    insn.modrm.reg = set_rex_vrex(reg, rex_r);
  }
}

const seg_entry* encode_rm_field(unsigned n) {
  if (insn.is_memory(n)) return encode_address(n);
  insn.modrm.mod = modrm_mode::registers;
  insn.modrm.rm = set_rex_vrex(insn.reg(n), rex_b);
  return nullptr;
}

}  // namespace

const seg_entry* build_modrm_byte() {
  OpenOperands open;
  if (!insn.tmpl.is_legacy()) place_extra_operands(open);

  if (open.size() == 2) {
    const bool stores = insn.mem_operand_count != 0 ? insn.is_memory(open[1])
                                                    : modifier().reg_mem || may_be_memory(open[1]);
    encode_reg_field(insn.reg(open[stores ? 0 : 1]));
    return encode_rm_field(open[stores ? 1 : 0]);
  }

  kel_check(open.size() == 1);
  if (insn.tmpl.extension_opcode != no_extension) {
    insn.modrm.reg = insn.tmpl.extension_opcode;
  } else if (!insn.is_memory(open[0])) {
    encode_reg_field(insn.reg(open[0]));
    insn.modrm.mod = modrm_mode::registers;
    return nullptr;
  }
  return encode_rm_field(open[0]);
}

}  // namespace kel::x86
