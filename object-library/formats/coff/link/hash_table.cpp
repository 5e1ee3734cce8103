// Makes the table, and leads from the symbols of an input to their entries.

#include "object-library/formats/coff/link/hash_table.h"

#include "object-library/formats/coff/raw_tables.h"

namespace qiv {

// Creates the link's table with COFF entries, and maps raw symbol indexes of an input to them
// through link_entries, which adding the symbols fills. The lookups build on each other: the entry
// behind any warning, then the one behind aliases, then a weak external's alternate, and last the
// entry that holds a definition. Null stands for a local symbol or for no result, so callers must
// test for it.
qiv_link_hash_table* _qiv_coff_link_hash_table_create(qiv_file& output) {
  return _qiv_link_hash_table_init(std::make_unique<coff_link_table>(), output,
                                   qiv_hash_newfunc<coff_link_entry>, link_table_kind::coff);
}

coff_link_entry* coff_link_entry_at(const qiv_file& input, uint32_t index) {
  const std::span<qiv_link_hash_entry*> entries = coff_data(input).link_entries;
  if (index >= entries.size() || entries[index] == nullptr) return nullptr;
  return static_cast<coff_link_entry*>(&entries[index]->behind_warning());
}

coff_link_entry* coff_resolved_entry_at(const qiv_file& input, uint32_t index) {
  coff_link_entry* entry = coff_link_entry_at(input, index);
  return entry != nullptr ? static_cast<coff_link_entry*>(&entry->resolved()) : nullptr;
}

coff_link_entry* coff_weak_alternate(const coff_link_entry& entry) {
  if (!entry.alternate_index) return nullptr;
  // The index counts in the file that supplied the auxiliary entry, not in the file that asks.
  return coff_resolved_entry_at(*entry.aux_file, *entry.alternate_index);
}

const coff_link_entry* coff_link_definition(const coff_link_entry& entry) {
  const coff_link_entry* found =
      entry.kind == qiv_link_hash_type::weak_undefined ? coff_weak_alternate(entry) : &entry;
  return found != nullptr && found->is_defined() ? found : nullptr;
}

std::optional<std::string_view> coff_link_symbol_name(qiv_file& input,
                                                      const coff_symbol_entry& symbol) {
  const std::optional<std::string_view> name = coff_get_symbol_name(input, symbol);
  // With the string table loaded, a missing name is the input's fault; with none loaded, the error
  // already set is left in place.
  if (!name && !coff_data(input).strings.bytes.empty()) return fail(qiv_error::bad_value);
  return name;
}

Failure coff_illegal_symbol_index(const qiv_file& input, int32_t index) {
  _qiv_error_handler("%pB: illegal symbol index %ld in relocs", input, index);
  return fail(qiv_error::bad_value);
}

}  // namespace qiv
