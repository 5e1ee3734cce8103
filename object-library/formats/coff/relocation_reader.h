// The relocations of an input: as the file has them, for the COFF linker, and as the library's
// records, for everybody else.

#pragma once

#include <optional>
#include <vector>

#include "object-library/formats/coff/records.h"

namespace qiv {

// The section's cached entries, if it has them. Otherwise they are read: with `cache` into the
// file's pool, for later calls to find, and without it into `buffer`.
std::optional<std::span<const coff_reloc_entry>> coff_read_internal_relocs(
    qiv_section& section, bool cache, std::vector<coff_reloc_entry>& buffer);

qiv_count coff_get_reloc_upper_bound(qiv_file& file, qiv_section& section);
qiv_count coff_canonicalize_relocs(qiv_file& file, qiv_section& section,
                                   std::span<qiv_reloc*> relocs, qiv_symbol_table symbols);

}  // namespace qiv
