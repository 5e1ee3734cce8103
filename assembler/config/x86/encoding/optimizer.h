// With -O, rewrites a matched instruction into a shorter one that has the same effect.

#pragma once

namespace kel::x86 {

// For templates that are marked `optimize`, before the operand size is settled.
void shorten_encoding();

}  // namespace kel::x86
