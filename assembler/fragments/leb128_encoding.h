// LEB128: a number in groups of seven bits, the lowest first, each byte but the last with its top
// bit set. Data directives, the relaxation of LEB128 frags and the debug sections all count and
// write their numbers here.

#pragma once

#include <cstddef>
#include <cstdint>

#include "assembler/values.h"
#include "utility-library/bytes.h"

namespace kel {

inline constexpr unsigned leb128_group_bits = 7;
inline constexpr uint8_t leb128_group_mask = 0x7f;
inline constexpr uint8_t leb128_more_follows = 0x80;

// The most bytes that a `kel_value` takes.
inline constexpr unsigned max_leb128_size = 5;

unsigned leb128_size(kel_value value, bool is_signed);

// Returns the number of bytes written.
unsigned leb128_encode(uint8_t* out, kel_value value, bool is_signed);

// For numbers wider than a `kel_value`: the bytes that `bits` significant bits take, the bytes of a
// signed value, and its groups written to fill `out`, whose size must be the count.
unsigned leb128_groups_for(size_t bits);
unsigned leb128_count_signed(int64_t value);
void leb128_write_groups(int64_t value, util::MutableBytes out);

}  // namespace kel
