/*
 * Counts the groups that a number needs, then writes exactly that many, so the size is known
 * before any byte is written.
 */
#include "assembler/fragments/leb128_encoding.h"

#include <algorithm>
#include <bit>

namespace kel {
unsigned leb128_groups_for(size_t bits) {
  // Rounds up, with at least one byte for zero: 7 bits take one byte, 8 take two.
  return static_cast<unsigned>(
      std::max<size_t>(1, (bits + leb128_group_bits - 1) / leb128_group_bits));
}

// The bits that differ from the sign, and the sign.
unsigned leb128_count_signed(int64_t value) {
  // 64 has 7 bits and a sign, so it takes two bytes; -64 becomes 63 and takes one.
  return leb128_groups_for(std::bit_width(static_cast<uint64_t>(value < 0 ? ~value : value)) + 1);
}

void leb128_write_groups(int64_t value, util::MutableBytes out) {
  for (uint8_t& byte : out) {
    byte = static_cast<uint8_t>(value | leb128_more_follows);
    value >>= leb128_group_bits;
  }
  // Ends the number, so out must not be empty.
  out.back() &= leb128_group_mask;
}

unsigned leb128_size(kel_value value, bool is_signed) {
  return is_signed ? leb128_count_signed(as_signed(value))
                   : leb128_groups_for(std::bit_width(value));
}

unsigned leb128_encode(uint8_t* out, kel_value value, bool is_signed) {
  const unsigned size = leb128_size(value, is_signed);
  leb128_write_groups(is_signed ? int64_t{as_signed(value)} : int64_t{value}, {out, size});
  return size;
}

}  // namespace kel
