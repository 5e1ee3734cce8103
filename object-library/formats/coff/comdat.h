// COMDAT sections, of which a linker keeps one copy. The header only marks such a section. The rest
// is in the symbol table: the section's first symbol is its own and says how to choose among the
// copies, and a later one gives the name by which they are matched.

#pragma once

#include <optional>

#include "object-library/core/section.h"

namespace qiv {

// The link-once flags of a COMDAT section of an input. Its symbol, if there is one, is noted in its
// COFF data. Nothing when memory is short.
std::optional<qiv_section_flags> coff_read_comdat(qiv_section& section);

// Gives the own symbol of each link-once section of an output its selection, and makes it the
// section's first symbol. The client's vector stays as it is, since relocations point into it.
[[nodiscard]] bool coff_prepare_comdat_symbols(qiv_file& file);

}  // namespace qiv
