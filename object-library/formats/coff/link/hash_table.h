// The symbol table of a COFF link. An entry also remembers the class, the type and the auxiliary
// entries of its symbol, so that the output gets them as the defining input had them.

#pragma once

#include "object-library/formats/coff/private_data.h"
#include "object-library/link/context.h"
#include "object-library/link/stab_merge.h"

namespace qiv {

// In place of an index in the output's symbol table.
inline constexpr int32_t coff_not_written = -1;
inline constexpr int32_t coff_must_be_written = -2;  // a relocation of the output refers to it
inline constexpr int32_t coff_defined_in_discarded = -3;

struct coff_link_entry : qiv_link_hash_entry {
  int32_t output_index = coff_not_written;
  uint16_t type = coff_null_type;
  coff_storage_class storage_class = coff_storage_class::none;
  bool is_pe_section_symbol = false;

  // The auxiliary entries, and the symbol that they came with.
  std::span<coff_aux_entry> aux;
  qiv_file* aux_file = nullptr;
  uint32_t aux_owner_index = 0;

  // Of a weak external: the symbol in `aux_file` that stands in for a missing definition.
  std::optional<uint32_t> alternate_index;

  bool is_written() const { return output_index >= 0; }
};

struct coff_link_table : qiv_link_hash_table {
  stab_merge_state stabs;
};

qiv_link_hash_table* _qiv_coff_link_hash_table_create(qiv_file& output);

// The rest is only for a link whose output is a COFF file.
inline coff_link_table& coff_link_table_of(const qiv_link_context& context) {
  return static_cast<coff_link_table&>(*context.symbol_table);
}

// The entry of an input's raw symbol, or null for a local one. The second goes on through aliases.
coff_link_entry* coff_link_entry_at(const qiv_file& input, uint32_t index);
coff_link_entry* coff_resolved_entry_at(const qiv_file& input, uint32_t index);

// Null unless the entry is that of a weak external with a global alternate.
coff_link_entry* coff_weak_alternate(const coff_link_entry& entry);

// The entry itself when it is defined, or the alternate of a weak external when that is; else null.
const coff_link_entry* coff_link_definition(const coff_link_entry& entry);

// A symbol's name. One that cannot be found fails with `bad_value`, unless a read has failed.
std::optional<std::string_view> coff_link_symbol_name(qiv_file& input,
                                                      const coff_symbol_entry& symbol);

// Reports the index, and fails.
[[nodiscard]] Failure coff_illegal_symbol_index(const qiv_file& input, int32_t index);

}  // namespace qiv
