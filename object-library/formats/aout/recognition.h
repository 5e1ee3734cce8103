// Recognises an a.out file, and gives it its three sections.

#pragma once

#include "object-library/core/target.h"

namespace qiv {

// Sets no error for a file that has a header's length and another magic number.
qiv_cleanup i386_aout_emx_32_object_p(qiv_file& file);

}  // namespace qiv
