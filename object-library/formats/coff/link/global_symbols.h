// The end of the output's symbol table: the entries of the link's table that no input has written.

#pragma once

#include "object-library/formats/coff/link/link_state.h"

namespace qiv {

// The sections of the output must have their final counts.
[[nodiscard]] bool coff_link_write_globals(coff_final_link_state& state);

}  // namespace qiv
