// "--compress-debug-sections". The frags of a ".debug_" section are replaced by one that holds a
// compression header and a zlib stream, if that is smaller. Its relocations must be installed
// first.

#pragma once

namespace qiv {
struct qiv_section;
}

namespace kel {

// Leaves a section that does not qualify, or that zlib fails on, as it is.
void compress_debug(qiv::qiv_section& section);

}  // namespace kel
