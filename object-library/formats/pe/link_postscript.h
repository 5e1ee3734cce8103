// The last step of a link that makes a PE file: it fills the data directories that only the link's
// symbols can tell, and merges the resources.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// Fails when a symbol that a directory needs is missing, or the resources cannot be written.
bool pe_final_link_postscript(qiv_file& output, qiv_link_context& context);

}  // namespace qiv
