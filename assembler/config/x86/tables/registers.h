// The registers. The order of the table is part of its meaning: the encoder reaches the byte
// register of a wider one, or the register eight further on, by counting rows.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "assembler/config/x86/tables/index_statistics.h"
#include "assembler/config/x86/tables/inline_name.h"
#include "assembler/config/x86/tables/operand_type.h"
#include "utility-library/flag_set.h"

namespace kel::x86 {

using reg_flags = util::FlagSet<struct reg_flags_tag, uint8_t>;
inline constexpr reg_flags reg_rex{0x1};    // bit 3 of the number is set
inline constexpr reg_flags reg_rex64{0x2};  // needs a REX prefix or 64-bit mode
inline constexpr reg_flags reg_vrex{0x4};   // bit 4 of the number is set: EVEX only

inline constexpr size_t max_register_name = 7;
inline constexpr uint8_t instruction_pointer_number = 255;  // rip and eip
inline constexpr uint8_t flat_segment_number = 255;
inline constexpr uint8_t no_index_number = 254;  // riz and eiz
inline constexpr int8_t no_dwarf_number = -1;

struct reg_entry {
  InlineName<max_register_name> spelling;
  operand_type type;  // empty for a register that only call-frame directives name
  reg_flags flags;
  uint8_t number = 0;
  std::array<int8_t, 2> dwarf_number{no_dwarf_number, no_dwarf_number};  // in 32-bit, 64-bit code

  constexpr std::string_view name() const { return spelling.view(); }
};

extern const std::array<reg_entry, 289> register_table;

// Rows of `register_table`. The other registers of a kind follow the first by number.
inline constexpr size_t st_row = 0;
inline constexpr size_t al_row = 1;
inline constexpr size_t axl_row = 9;  // al as it is written under a REX prefix
inline constexpr size_t ax_row = 25;
inline constexpr size_t eax_row = 41;
inline constexpr size_t esp_row = 45;
inline constexpr size_t rax_row = 57;
inline constexpr size_t es_row = 81;
inline constexpr size_t xmm0_row = 152;
inline constexpr size_t st0_row = 264;  // "st(0)"

inline size_t register_row(const reg_entry& reg) {
  return static_cast<size_t>(&reg - register_table.data());
}

// The register of this lower-case name, written without '%'. Null if there is none.
const reg_entry* find_register(std::string_view name);

// The same for a scanner that packs the letters into a word as it reads, starting from 0.
constexpr uint64_t register_key_step(uint64_t key, char c) {
  return key << 8 | static_cast<uint8_t>(c);
}

// The rows of the table, open-addressed by the keys of their names. Operands look registers up so
// often that the search is inline.
struct register_index {
  static constexpr unsigned bits = 10;
  static constexpr size_t size = size_t{1} << bits;
  static constexpr uint16_t empty_slot = 0xffff;

  std::array<uint16_t, size> rows{};
  std::array<uint64_t, std::tuple_size_v<decltype(register_table)>> keys{};
  bool has_duplicate = false;

  static constexpr size_t first_slot(uint64_t key) {
    constexpr uint64_t golden_ratio = 0x9e3779b97f4a7c15;
    return key * golden_ratio >> (64 - bits);
  }
  static constexpr size_t next_slot(size_t slot) { return (slot + 1) % size; }
};

extern const register_index register_names;
extern constinit index_statistics register_index_use;

inline const reg_entry* find_register_by_key(uint64_t key) {
  ++register_index_use.searches;
  for (size_t slot = register_index::first_slot(key);; slot = register_index::next_slot(slot)) {
    const uint16_t row = register_names.rows[slot];
    if (row == register_index::empty_slot) return nullptr;
    if (register_names.keys[row] == key) return &register_table[row];
    ++register_index_use.collisions;
  }
}

index_statistics register_index_statistics();

struct seg_entry {
  InlineName<2> spelling;
  uint8_t prefix = 0;

  constexpr std::string_view name() const { return spelling.view(); }
};

// By register number.
inline constexpr std::array<seg_entry, 6> segment_table{
    {{"es", 0x26}, {"cs", 0x2e}, {"ss", 0x36}, {"ds", 0x3e}, {"fs", 0x64}, {"gs", 0x65}}};
inline constexpr const seg_entry& es_segment = segment_table[0];
inline constexpr const seg_entry& cs_segment = segment_table[1];
inline constexpr const seg_entry& ss_segment = segment_table[2];
inline constexpr const seg_entry& ds_segment = segment_table[3];

}  // namespace kel::x86
