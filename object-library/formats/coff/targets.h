// The target vectors of the COFF formats.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

extern const qiv_target pe_i386_target;

// Images, and the short members of import libraries.
extern const qiv_target pei_i386_target;

// With 32-bit section numbers. It is in no list of targets, so no name finds it.
extern const qiv_target pe_bigobj_i386_target;

}  // namespace qiv
