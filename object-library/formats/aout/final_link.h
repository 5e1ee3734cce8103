// The second phase of an a.out link. It writes all of the output but the header, which follows when
// the file is closed.

#pragma once

#include "object-library/link/context.h"

namespace qiv {

bool i386_aout_emx_32_final_link(qiv_file& output, qiv_link_context& context);

}  // namespace qiv
