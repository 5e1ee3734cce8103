// The checksum of an image: the 16-bit sum of its words, with every carry added back, plus its
// length. The checksum's own field counts as zero.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// For an output that is complete otherwise.
[[nodiscard]] bool pe_write_checksum(qiv_file& file);

}  // namespace qiv
