// Writes the relocations of an output. They hold no addends: those are in the contents already.

#pragma once

#include "object-library/core/types.h"
#include "utility-library/byte_writer.h"

namespace qiv {

// What the writing of the symbols leaves for the relocations.
struct coff_written_symbols {
  std::span<const qiv_symbol*> by_index;  // null for an auxiliary entry
  qiv_symbol_table undefined;
};

// The bytes that a section's relocations take in the file.
uint64_t coff_relocs_size(const qiv_file& file, const qiv_section& section);

// The extra first entry, if the section has too many relocations for its header to count.
void coff_encode_reloc_count(const qiv_file& file, const qiv_section& section,
                             util::ByteWriter& out);

[[nodiscard]] bool coff_write_relocs(qiv_file& file, const coff_written_symbols& symbols);

}  // namespace qiv
