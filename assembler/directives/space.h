// Directives that repeat something: bytes (".space", ".ds", ".dcb"), a pattern (".fill") or
// no-operation instructions (".nop", ".nops").

#pragma once

namespace kel {

// An element size of 0 counts bytes.
void s_space(int element_size);
void s_fill(int);
void s_nop(int);
void s_nops(int);

// Warns of a fill value other than 0, if the current section cannot hold one. Returns whether it
// can.
bool accept_nonzero_fill();

}  // namespace kel
