// What the generator writes and templates.cpp reads: the templates, and an open-addressed index of
// their mnemonics. The search is inline for the mnemonic parser, which makes one or two for every
// instruction it reads.

#pragma once

#include <cstddef>
#include <cstdint>

#include "assembler/config/x86/tables/templates.h"
#include "assembler/name_words.h"

namespace kel::x86 {

struct mnemonic_slot {
  uint32_t hash = 0;
  uint16_t first_template = 0;
  uint16_t template_count = 0;  // 0 in an empty slot
};

inline constexpr unsigned mnemonic_index_bits = 12;
inline constexpr size_t mnemonic_index_size = size_t{1} << mnemonic_index_bits;

// The hashes of similar names lie close together, so they are spread by the golden ratio.
constexpr size_t first_mnemonic_slot(uint32_t hash) {
  constexpr uint32_t golden_ratio = 0x9e3779b1;
  return hash * golden_ratio >> (32 - mnemonic_index_bits);
}

constexpr size_t next_mnemonic_slot(size_t slot) { return (slot + 1) % mnemonic_index_size; }

extern const insn_template template_table[];
extern const size_t template_count;
extern const mnemonic_slot mnemonic_index[mnemonic_index_size];
extern const uint32_t mnemonic_count;

inline constinit index_statistics mnemonic_index_use;

// What `find_templates` returns.
[[gnu::always_inline]] inline template_group look_up_mnemonic(std::string_view mnemonic,
                                                              uint32_t hash) {
  ++mnemonic_index_use.searches;
  for (size_t at = first_mnemonic_slot(hash);; at = next_mnemonic_slot(at)) {
    const mnemonic_slot& slot = mnemonic_index[at];
    if (slot.template_count == 0) return {};
    const insn_template& first = template_table[slot.first_template];
    if (slot.hash == hash && equal_by_words(mnemonic, first.name())) {
      return {&first, slot.template_count};
    }
    ++mnemonic_index_use.collisions;
  }
}

}  // namespace kel::x86
