// A link puts the resource trees of its inputs one behind the other, but a loader reads only the
// first. So they are made into one sorted tree, in the same space.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// Conflicts are reported, and so are damaged trees, which leave the section as it was linked. Only
// a section that cannot be read or written is a failure.
[[nodiscard]] bool pe_rsrc_merge_section(qiv_file& output, const qiv_link_context& context);

}  // namespace qiv
