#include "assembler/config/x86/instruction.h"

#include <algorithm>
#include <utility>

namespace kel::x86 {
namespace {

prefix_slot slot_of(uint8_t byte) {
  switch (byte) {
    case prefix::wait: return wait_slot;
    case prefix::address_size: return address_slot;
    case prefix::data_size: return data_slot;
    case prefix::repne:
    case prefix::rep: return repeat_slot;
    case prefix::lock: return lock_slot;
    default: return (byte & ~rex_bits) == prefix::rex ? rex_slot : segment_slot;
  }
}

template <typename Decoration>
void follow_swap(std::optional<Decoration>& decoration, unsigned a, unsigned b) {
  if (!decoration) return;
  if (decoration->operand == a) {
    decoration->operand = b;
  } else if (decoration->operand == b) {
    decoration->operand = a;
  }
}

}  // namespace

std::optional<prefix_slot> add_prefix(uint8_t byte) {
  const prefix_slot slot = slot_of(byte);
  uint8_t& recorded = insn.prefix_bytes[slot];

  // REX prefixes merge, as long as no bit comes twice.
  const bool is_taken = slot == rex_slot ? (recorded & byte & rex_bits) != 0 : recorded != 0;
  if (is_taken) {
    kel_error("same type of prefix used twice");
    return std::nullopt;
  }
  if (recorded == 0) ++insn.prefix_count;
  recorded |= byte;
  return slot;
}

void remove_prefix(prefix_slot slot) {
  if (std::exchange(insn.prefix_bytes[slot], 0) != 0) --insn.prefix_count;
}

void swap_operand_slots(unsigned a, unsigned b) {
  std::swap(insn.op_types[a], insn.op_types[b]);
  std::swap(insn.op_values[a], insn.op_values[b]);
  std::swap(insn.op_flags[a], insn.op_flags[b]);
  std::swap(insn.op_relocs[a], insn.op_relocs[b]);
  follow_swap(insn.mask_op, a, b);
  follow_swap(insn.broadcast_op, a, b);
  follow_swap(insn.rounding_op, a, b);
}

x87_kind float_mnemonic_kind(std::string_view mnemonic) {
  if (!mnemonic.starts_with('f')) return x87_kind::none;
  const auto starts_with_any = [mnemonic](std::initializer_list<std::string_view> stems) {
    return std::any_of(stems.begin(), stems.end(),
                       [mnemonic](std::string_view stem) { return mnemonic.starts_with(stem); });
  };
  if (mnemonic.starts_with("fi")) return x87_kind::integer;
  if (mnemonic.starts_with("fno")) return x87_kind::floating;
  if (starts_with_any({"fxr", "fxs"})) return x87_kind::none;
  if (starts_with_any({"fldc", "flde", "fn", "frs", "fsa", "fstc", "fstd", "fste", "fsts"})) {
    return x87_kind::control;
  }
  return x87_kind::floating;
}

}  // namespace kel::x86
