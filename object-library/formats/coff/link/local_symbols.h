// The symbols that are written where their input has them: the local ones, and global functions,
// whose debugging symbols must follow them.

#pragma once

#include "object-library/formats/coff/link/link_state.h"

namespace qiv {

// For the input whose symbols the state holds. Gives each its output index.
[[nodiscard]] bool coff_link_copy_symbols(coff_final_link_state& state, qiv_file& input);

// For an input of another format.
[[nodiscard]] bool coff_link_copy_alien_symbols(coff_final_link_state& state, qiv_file& input);

}  // namespace qiv
