// Links one COFF input as a whole: its symbols, its line numbers and all of its sections that have
// a place in the output.

#pragma once

#include "object-library/formats/coff/link/link_state.h"

namespace qiv {

[[nodiscard]] bool _qiv_coff_link_input_qiv(coff_final_link_state& state, qiv_file& input);

}  // namespace qiv
