// A file that lives in memory. While it is writable, a write or a seek past its end makes it grow.

#pragma once

#include "object-library/core/memory.h"

namespace qiv {

// Gives the file a stream over `contents`, positioned at their start, and marks it as in memory.
void _qiv_attach_memory_stream(qiv_file& file, qiv_buffer contents = {});

}  // namespace qiv
