// The first phase of a COFF link: the external symbols of the inputs go into the table. It works on
// their raw symbol entries, and notes each one's entry in the input's `link_entries`.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// For an object, or for the members of an archive that are needed.
bool _qiv_coff_link_add_symbols(qiv_file& file, qiv_link_context& context);

}  // namespace qiv
