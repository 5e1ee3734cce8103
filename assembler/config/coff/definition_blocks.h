// ".def NAME" ... ".endef" describes a symbol: its class, its type and, for a debugger, much else.
// The block collects this on a new symbol. At its end that is merged into the symbol of the same
// name, if there is one and they can be the same thing.

#pragma once

namespace kel {

void s_coff_def(int);
void s_coff_endef(int);

void s_coff_scl(int);
void s_coff_type(int);
void s_coff_val(int);
void s_coff_size(int);
void s_coff_dim(int);
void s_coff_line(int);
void s_coff_tag(int);

bool coff_block_is_open();

}  // namespace kel
