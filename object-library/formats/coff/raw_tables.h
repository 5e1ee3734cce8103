// The symbol table and the string table of an input, as they lie in the file. Each is read when it
// is first needed and cached until `coff_free_symbol_cache`; a name that must last longer comes
// from a copy in the file's pool.

#pragma once

#include "object-library/formats/coff/private_data.h"

namespace qiv {

[[nodiscard]] bool coff_read_raw_symbols(qiv_file& file);

// One entry of the cached raw symbols.
coff_symbol_entry coff_raw_symbol(qiv_file& file, uint32_t index);
coff_aux_entry coff_raw_aux(const qiv_file& file, const coff_symbol_entry& owner, uint32_t index);

// The whole table, so that offsets from the file index it.
std::optional<std::string_view> coff_read_string_table(qiv_file& file);
std::optional<std::string_view> coff_lasting_string_table(qiv_file& file);

// Nothing when the offset lies outside the table.
std::optional<std::string_view> coff_string_at(std::string_view table, uint32_t offset);

// The name lies in the entry itself, or in the cache.
std::optional<std::string_view> coff_get_symbol_name(qiv_file& file,
                                                     const coff_symbol_entry& symbol);
std::optional<std::string_view> coff_lasting_symbol_name(qiv_file& file,
                                                         const coff_symbol_entry& symbol);

// Copies a field, up to its first NUL, to the file's pool.
std::optional<std::string_view> coff_copy_name(qiv_file& file, Bytes field);

// Frees the tables that are not marked to be kept. False for a file of another family.
bool coff_free_symbol_cache(qiv_file& file);

// Reads any table of `count` records to the file's pool.
std::optional<MutableBytes> coff_alloc_and_read(qiv_file& file, uint32_t count, uint32_t size,
                                                qiv_file_offset position);

}  // namespace qiv
