// Reads and writes the relocations of the text and the data of an a.out file.

#pragma once

#include "object-library/formats/aout/private_data.h"

namespace qiv {

// The whole entries of a section's table, as they are stored. The bss has none.
std::optional<qiv_buffer> aout_read_reloc_table(qiv_file& file, const qiv_section& section);

// Adds an entry to a table in the form of the file. Fails when its index does not fit.
[[nodiscard]] bool aout_append_reloc(const qiv_file& file, const aout_reloc_entry& entry,
                                     qiv_buffer& table);

qiv_count i386_aout_emx_32_get_reloc_upper_bound(qiv_file& file, qiv_section& section);
qiv_count i386_aout_emx_32_canonicalize_reloc(qiv_file& file, qiv_section& section,
                                              std::span<qiv_reloc*> vector,
                                              qiv_symbol_table symbols);

// Moves each field that must hold an address of this file: one that names a segment by how far the
// section of its section symbol has moved from the file that the symbol came from, and a
// displacement of a format that counts from its place to count from the start of this layout. Call
// it after the contents have been written and the sections placed; the file's position is lost.
[[nodiscard]] bool aout_shift_fields(qiv_file& file, const qiv_section& section);

// Writes at the file's position, after the symbols have got their indexes.
bool i386_aout_emx_32_squirt_out_relocs(qiv_file& file, const qiv_section& section);

}  // namespace qiv
