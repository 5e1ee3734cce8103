// ".balign", ".p2align" and their forms with a wider fill pattern.

#pragma once

#include <optional>

#include "assembler/values.h"
#include "utility-library/bytes.h"

namespace kel {

// A negative argument is minus the size of the fill pattern; any other is the default alignment.
void s_balign(int argument);
void s_p2align(int argument);

// Aligns to 2^power, unless that takes more than a `max_skip` other than 0. Without a pattern, code
// is padded with no-operations and data with zeros.
void do_align_with_fill(unsigned power, util::Bytes pattern = {}, kel_value max_skip = 0);

// The largest power that an address can be aligned to.
unsigned alignment_limit();

// The power, or after an error none: a larger one is most likely a mistyped operand, and taking
// the limit instead would pad gigabytes.
std::optional<unsigned> limit_alignment(kel_value power);

// Reports a number of bytes that nothing can be aligned to.
bool check_power_of_two(kel_value bytes);

}  // namespace kel
