// Reads a source file statement by statement, and hands each to whoever assembles it.

#pragma once

namespace kel {

struct symbol;

// The symbol that a label earlier in the current line defined, or null.
inline constinit symbol* current_line_label = nullptr;

// Set by MRI data directives that leave the location odd; the reader aligns it when it matters.
inline constinit bool mri_pending_alignment = false;

// The empty name is standard input. The name must last for the whole run.
void read_source_file(const char* name);

}  // namespace kel
