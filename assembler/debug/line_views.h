// A row's view is its number among the rows at the same address: 0 for the first, and one more than
// the previous row's for the others. A compiler either names a symbol that is to get that value, or
// asserts that the value is 0.

#pragma once

#include "assembler/debug/line_rows.h"

namespace kel {

// The view that asserts 0.
symbol& zero_view();

// The view that restarts the count, whether or not the address has advanced.
symbol& forced_reset_view();
// Whether a row with that view restarts the count.
bool is_forced_reset(const symbol* view);

// Defines or checks the view of `rows[last]`. It may need the views of those before it: they are
// defined too, except the first row's, which gets its value only from a call of its own.
void set_or_check_view(line_row_list& rows, size_t last, qiv::qiv_section* section);

}  // namespace kel
