// Finishes an output when it is closed. The contents of its sections are in the file by then;
// behind them go the relocations, the line numbers, the symbols and the strings, and the headers,
// which describe all of that, are written last.

#pragma once

#include "object-library/core/architecture.h"

namespace qiv {

// Accepts the machines of the i386 family, and the unknown one.
bool coff_set_arch_mach(qiv_file& file, qiv_architecture architecture, uint32_t machine);

bool coff_write_object_contents(qiv_file& file);

}  // namespace qiv
