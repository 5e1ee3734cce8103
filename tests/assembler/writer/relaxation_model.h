// The relaxer that passes over every frag of a section in each pass, kept as the model that the
// indexed one must match pass for pass.

#pragma once

#include <cstdint>

namespace qiv {
struct qiv_section;
}

namespace kel {

// One sweep over one section, as `relax_section`. Calls `relaxation_pass_observer` after each pass.
bool model_relax_section(qiv::qiv_section& section, uint32_t sweep);

}  // namespace kel
