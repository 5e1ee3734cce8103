// The a.out format of the emx tool chain on OS/2.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

extern const qiv_target aout_emx_target;

}  // namespace qiv
