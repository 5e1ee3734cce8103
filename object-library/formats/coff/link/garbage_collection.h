// Leaves out of a link the sections of COFF inputs that nothing reaches. A section is reached when
// it is a root, or when a relocation of a section that is reached refers to it.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// Comes between adding the symbols and the layout. The sections to leave out are marked excluded.
bool coff_gc_sections(qiv_file& output, qiv_link_context& context);

}  // namespace qiv
