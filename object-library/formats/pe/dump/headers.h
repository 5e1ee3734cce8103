// A readable dump of all that is particular to a PE file: its headers, and the tables that its data
// directories point at. It never fails: damage becomes a line of the dump and ends only one table.

#pragma once

#include <cstdio>

#include "object-library/core/types.h"

namespace qiv {

// The first prints nothing for a file without PE data, such as an archive.
bool pe_print_private_data(qiv_file& file, std::FILE* stream);
bool pe_print_private_header(qiv_file& file, std::FILE* stream);

}  // namespace qiv
