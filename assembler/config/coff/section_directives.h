// The COFF directives that open sections, or put something into a section of their own.

#pragma once

namespace kel {

void s_coff_section(int);
void s_coff_bss(int);
void s_coff_ident(int);

// COFF has no place for a common symbol's alignment, so that becomes an option for the linker.
void s_coff_comm(int);

}  // namespace kel
