// The few things that the writer asks of a link. Outside a link each has a default.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// Whether a link is making `output`, and makes it anything but relocatable.
bool coff_in_final_link(const qiv_file& output);

// Whether a link is making it an executable that runs only at its own address.
bool coff_links_fixed_executable(const qiv_file& output);

// Whether the symbols of discarded sections are left out of it.
bool coff_strips_discarded_symbols(const qiv_file& output);

qiv_size coff_sizeof_headers(qiv_file& output, qiv_link_context& link);

}  // namespace qiv
