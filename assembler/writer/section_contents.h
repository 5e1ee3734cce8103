// The bytes of a finished section. Frags are small and fills may be huge, so both are gathered into
// batches of one size.

#pragma once

#include "utility-library/bytes.h"
#include "utility-library/function_ref.h"

namespace qiv {
struct qiv_section;
}

namespace kel {

// `is_fill` says that none of the bytes comes from a fixed part.
using contents_sink = util::FunctionRef<void(util::Bytes batch, bool is_fill)>;

void for_each_contents_batch(const qiv::qiv_section& section, contents_sink sink);

// Hands the contents to the library. A failure is fatal.
void write_contents(qiv::qiv_section& section);

}  // namespace kel
