// The instruction templates: one for each encoding of each mnemonic, those of a mnemonic side by
// side in the order in which they are tried. The table and its index are constant data, made at
// build time from the text under instructions/.

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "assembler/config/x86/tables/cpu_flags.h"
#include "assembler/config/x86/tables/index_statistics.h"
#include "assembler/config/x86/tables/opcode_modifier.h"
#include "assembler/config/x86/tables/operand_type.h"

namespace kel::x86 {

inline constexpr unsigned max_operands = 5;
inline constexpr uint16_t no_extension = 0xffff;

// The `base_opcode` of a template whose `opcode_length` is 0.
enum class pseudo_prefix : uint8_t {
  disp8,
  disp16,
  disp32,
  load,
  store,
  vex,
  vex3,
  evex,
  rex,
  nooptimize,
};

// Every mnemonic, one after the other.
extern const char mnemonic_text[];

struct insn_template {
  uint16_t name_offset = 0;  // in `mnemonic_text`
  uint8_t name_length = 0;
  // The opcode bytes, the last one lowest. A VEX, XOP or EVEX template has one, and its mandatory
  // prefix in the byte above.
  uint32_t base_opcode = 0;
  // The ModRM.reg digit, or with `imm_ext` the byte that ends the instruction.
  uint16_t extension_opcode = no_extension;
  uint8_t opcode_length = 0;
  uint8_t operand_count = 0;
  x86::opcode_modifier opcode_modifier;
  x86::cpu_flags cpu_flags;                                // none: every processor
  std::array<operand_type, max_operands> operand_types{};  // in AT&T order

  // The mnemonic, without a size suffix.
  std::string_view name() const { return {mnemonic_text + name_offset, name_length}; }

  constexpr bool is_vex() const { return opcode_modifier.vex != vex_kind::none; }
  constexpr bool is_evex() const { return opcode_modifier.evex != evex_kind::none; }
  constexpr bool is_legacy() const { return !is_vex() && !is_evex(); }
};

// The templates of one mnemonic, or a run of them.
using template_group = std::span<const insn_template>;

template_group all_templates();

// Empty for a name that is no mnemonic. `hash` is `util::hash_string(mnemonic)`, which a scanner
// can work out while it reads.
template_group find_templates(std::string_view mnemonic, uint32_t hash);
template_group find_templates(std::string_view mnemonic);

index_statistics mnemonic_index_statistics();

}  // namespace kel::x86
