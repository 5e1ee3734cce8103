// The symbol table of an input as native entries: every raw entry decoded, every name looked up,
// and the indexes in auxiliary entries turned into pointers, so that they survive a reordering.

#pragma once

#include <optional>

#include "object-library/formats/coff/symbol_records.h"

namespace qiv {

// Built on the first call, together with the file's `native_names`.
std::optional<std::span<coff_native_entry>> coff_get_normalized_symtab(qiv_file& file);

}  // namespace qiv
