// A weak symbol of PE is always undefined. Its auxiliary entry names an alternate, which the linker
// takes if no other object defines the symbol. So a weak definition is handed, at the end of
// assembly, to an alternate named ".weak.NAME".

#pragma once

namespace kel {

struct symbol;

void s_coff_weak(int);

bool is_weak_alternate(symbol& sym);

// Makes the alternate and its weak symbol ready to be written. Returns whether the alternate is
// needed.
bool settle_weak_alternate(symbol& alternate);

}  // namespace kel
