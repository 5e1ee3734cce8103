// The final link of the formats that have no linker of their own. It works wholly on format-neutral
// symbols and relocations, so the inputs may be of any format.

#pragma once

#include <vector>

#include "object-library/link/context.h"

namespace qiv {

bool _qiv_generic_final_link(qiv_file& output, qiv_link_context& context);

// Whether the discard mode lets a local symbol through.
bool link_keeps_local_symbol(const qiv_symbol& symbol, const qiv_file& input,
                             const qiv_link_context& context);

// Gives the input's global symbols their final values, and appends the symbols that are written
// where they stand.
bool _qiv_generic_link_output_symbols(qiv_file& output, qiv_file& input, qiv_link_context& context,
                                      std::vector<qiv_symbol*>& symbols);

// Appends the entry's symbol, unless it is there already or is stripped.
bool _qiv_generic_link_write_global_symbol(generic_link_hash_entry& entry,
                                           qiv_link_context& context, qiv_file& output,
                                           std::vector<qiv_symbol*>& symbols);

}  // namespace qiv
