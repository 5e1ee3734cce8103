// The powers 10^(2^k) and their reciprocals, of which every decimal exponent is a product. Each is
// worked out exactly when it is first needed, and rounded to the digits that its entry keeps.

#pragma once

#include "assembler/expressions/flonum.h"

namespace kel {

inline constexpr size_t last_power_of_ten_entry = 13;

// Entry 0 is 1, and any other entry k is 10^(2^(k-1)) or its reciprocal.
flonum_view flonum_table_pos(size_t entry);
flonum_view flonum_table_neg(size_t entry);

}  // namespace kel
