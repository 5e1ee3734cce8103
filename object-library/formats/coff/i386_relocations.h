// The relocations of i386 COFF files. An entry has no addend of its own, so the special function of
// every row moves the library's addend into the field.

#pragma once

#include "object-library/formats/coff/backend.h"

namespace qiv {

// The row for a type number of the file, which may be an empty one. Null beyond the last.
const reloc_howto* coff_i386_howto(uint32_t type);

const reloc_howto* coff_i386_reloc_type_lookup(qiv_file& file, qiv_reloc_code code);
const reloc_howto* coff_i386_reloc_name_lookup(qiv_file& file, std::string_view name);

// Whether the description is one of this format's rows rather than another format's.
bool coff_i386_is_own_howto(const reloc_howto& howto);

// The row that writes a relocation of any format's description into this one. Null, with a report,
// when there is none.
const reloc_howto* coff_i386_howto_for(const qiv_file& file, const reloc_howto& howto);

// For the COFF linker. `entry` and `symbol` are those of the relocation's symbol, if it has them.
std::optional<coff_link_howto> coff_i386_link_howto(qiv_section& input,
                                                    const coff_reloc_entry& reloc,
                                                    const qiv_link_hash_entry* entry,
                                                    const coff_symbol_entry* symbol);

// Whether the field changes when an image is loaded at another address.
bool coff_i386_needs_base_reloc(const reloc_howto& howto);

// No i386 relocation can shrink, so a call of either is an internal error.
qiv_size dummy_reloc16_estimate(qiv_section& section, qiv_reloc& reloc, qiv_link_context& link);
void dummy_reloc16_extra_cases(qiv_section& section, qiv_reloc& reloc, qiv_link_context& link);

}  // namespace qiv
