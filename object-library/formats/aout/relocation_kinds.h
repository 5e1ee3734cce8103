// The descriptions of the a.out relocations, by kind, by neutral code and by name.

#pragma once

#include "object-library/core/target.h"

namespace qiv {

// From the table for the form of the file's entries. Null for a kind that it does not have.
const reloc_howto* aout_howto_of_kind(const qiv_file& file, uint32_t kind);

// The kind that stands for a description, which may be another format's.
std::optional<uint8_t> aout_kind_of_howto(const qiv_file& file, const reloc_howto& howto);

// The first gives descriptions without a special function.
const reloc_howto* aout_reloc_type_lookup_generic(qiv_file& file, qiv_reloc_code code);
const reloc_howto* i386_aout_emx_32_reloc_type_lookup(qiv_file& file, qiv_reloc_code code);
const reloc_howto* i386_aout_emx_32_reloc_name_lookup(qiv_file& file, std::string_view name);

}  // namespace qiv
