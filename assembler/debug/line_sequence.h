// Writes the line program for the rows of one section.

#pragma once

namespace kel {

struct line_section_rows;

// Emits one sequence into the current section, and gives back the rows as it goes. It ends where
// the code section does.
void write_line_sequence(line_section_rows& code);

}  // namespace kel
