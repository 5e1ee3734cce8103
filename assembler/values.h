// The target's numbers. Addresses, sizes, offsets and the values of expressions are 32 bits wide
// whatever the host, and are kept unsigned so that their arithmetic wraps. The sign matters only
// where a value is compared, divided or widened, and there `as_signed` shows it.

#pragma once

#include <cstdint>

namespace kel {

using kel_value = uint32_t;
using kel_signed = int32_t;

constexpr kel_signed as_signed(kel_value value) { return static_cast<kel_signed>(value); }

}  // namespace kel
