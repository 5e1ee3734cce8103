// The first phase of a COFF link: the external symbols of the inputs go into the table. It works on
// their raw symbol entries, and notes each one's entry in the input's `link_entries`.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// For an object, or for the members of an archive that are needed.
bool _qiv_coff_link_add_symbols(qiv_file& file, qiv_link_context& context);

// Whether the symbol is a weak external whose alternate its own file defines, which is how a
// compiler writes a weak definition. A linker looks for it in an archive's map like any definition.
bool coff_weak_external_has_definition(qiv_symbol& symbol);

}  // namespace qiv
