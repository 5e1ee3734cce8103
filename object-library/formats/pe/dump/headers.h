// A readable dump of all that is particular to a PE file: its headers, and the tables that its data
// directories point at. It never fails: damage becomes a line of the dump and ends only one table.

#pragma once

#include <cstdio>

#include "object-library/core/types.h"

namespace qiv {

bool pe_print_private_header(qiv_file& file, std::FILE* stream);

}  // namespace qiv
