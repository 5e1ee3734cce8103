// The smallest compilation unit that leads a debugger to the line table, for a source that has
// none of its own: one entry with the source's name and the extent of its code.

#pragma once

namespace qiv {
struct qiv_section;
}

namespace kel {

// Writes ".debug_info" and the sections that it refers to. Some section must have rows.
void write_compilation_unit(qiv::qiv_section* line_section);

}  // namespace kel
