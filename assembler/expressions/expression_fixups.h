// Fixups for the value of an expression. A fixup adds one symbol and subtracts another, so a value
// made of more than that becomes an expression symbol, which the fixup adds.

#pragma once

#include <cstddef>

#include "assembler/expression_record.h"
#include "assembler/fragments/fixup.h"

namespace kel {

// Queues a fixup for the current subsection. A sum is rewritten, in `value` too, as a reference to
// an expression symbol.
fixup& fixup_new_expr(frag* fragment, kel_value where, size_t size, expression& value,
                      bool pc_relative, qiv::qiv_reloc_code code);

}  // namespace kel
