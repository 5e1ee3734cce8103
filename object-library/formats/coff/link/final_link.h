// The final link of the COFF formats. It writes all of the output but its headers, which the
// ordinary writer adds when the file is closed.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// The context must live until the output is closed.
bool _qiv_coff_final_link(qiv_file& output, qiv_link_context& context);

}  // namespace qiv
