// Writes ".debug_line": a header with the directories and files, and one sequence for each section
// that has rows.

#pragma once

namespace qiv {
struct qiv_section;
}

namespace kel {

// The rows must have been joined.
void write_line_table(qiv::qiv_section* line_section);

}  // namespace kel
