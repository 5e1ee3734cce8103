// The short members of an import library. Each only names a symbol and the DLL that exports it, and
// reads as the object that a linker expects: the symbol's slots in the import tables, its name, and
// for a function a jump through its slot.

#pragma once

#include <array>

#include "object-library/core/target.h"

namespace qiv {

// No machine, more sections than there can be, and version 0.
inline constexpr std::array<uint8_t, 6> pe_import_member_signature = {0, 0, 0xff, 0xff, 0, 0};

// For a file that stands behind that signature.
qiv_cleanup pe_recognize_import_member(qiv_file& file);

}  // namespace qiv
