// Recognises an image by its DOS header and PE signature, and an import library's short members by
// their own signature.

#pragma once

#include "object-library/core/target.h"

namespace qiv {

qiv_cleanup pe_recognize_object(qiv_file& file);

}  // namespace qiv
