// COFF line numbers. They belong to the function whose definition block came last, and count from
// the line that its ".bf" block gives.

#pragma once

#include <cstdint>

namespace kel {

struct symbol;

// The argument of `s_coff_ln` for ".appline".
inline constexpr int line_of_preprocessor = 1;

void s_coff_ln(int form);
void s_coff_loc(int);

uint32_t coff_line_base();
void coff_set_line_base(uint32_t line);

// Ends the lines of one function and starts those of another, or with null of none.
void coff_add_line_symbol(symbol* function);

// Gives a function's library symbol its lines. Addresses must be final.
void coff_attach_line_table(symbol& function);

// All entries, with the one that opens each function's.
uint32_t coff_text_line_count();

}  // namespace kel
