// Empty input sections that the link driver left out of the layout.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// Gives each such section of a COFF input the place that its group would have given it, when its
// group has a place.
void coff_link_place_empty_sections(qiv_link_context& context);

}  // namespace qiv
