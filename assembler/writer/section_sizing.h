// After relaxation every variable part has a size. Here each gets its final bytes, which leaves
// only fill frags, and the section gets its size and flags.

#pragma once

namespace qiv {
struct qiv_section;
}

namespace kel {

void size_seg(qiv::qiv_section& section);

}  // namespace kel
