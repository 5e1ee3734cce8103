#include "assembler/config/x86/instruction.h"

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

// Told by the letters behind the 'f', since operands of x87 instructions ask for it often.
x87_kind float_mnemonic_kind(std::string_view mnemonic) {
  if (!mnemonic.starts_with('f')) return x87_kind::none;
  const std::string_view rest = mnemonic.substr(1);
  const auto follows = [rest](std::string_view stem) { return rest.starts_with(stem); };
  switch (rest.empty() ? '\0' : rest.front()) {
    case 'i': return x87_kind::integer;
    case 'n': return follows("no") ? x87_kind::floating : x87_kind::control;
    case 'x': return follows("xr") || follows("xs") ? x87_kind::none : x87_kind::floating;
    case 'l': return follows("ldc") || follows("lde") ? x87_kind::control : x87_kind::floating;
    case 'r': return follows("rs") ? x87_kind::control : x87_kind::floating;
    case 's': {
      const bool is_control =
          follows("sa") || follows("stc") || follows("std") || follows("ste") || follows("sts");
      return is_control ? x87_kind::control : x87_kind::floating;
    }
    default: return x87_kind::floating;
  }
}

}  // namespace kel::x86
