// The symbols of an a.out file: the tables as they are stored, on which the linker works, and the
// format-neutral symbols that are made from them.

#pragma once

#include "object-library/formats/aout/private_data.h"

namespace qiv {

// A view of the stored tables. It lasts until they are freed.
class RawSymbols {
 public:
  explicit RawSymbols(const qiv_file& file) : file_(file), own_(aout_data_of(file)) {}

  uint32_t size() const { return own_.raw_symbol_count(); }
  aout_external_nlist operator[](uint32_t index) const;

  // Steps over both entries of a pair.
  uint32_t next(uint32_t index) const { return index + ((*this)[index].starts_pair() ? 2 : 1); }

  // The link's entry that the symbol went to, or null.
  qiv_link_hash_entry* link_entry(uint32_t index) const {
    return index < own_.symbol_hashes.size() ? own_.symbol_hashes[index] : nullptr;
  }

  // Reports an offset that lies outside the strings.
  std::optional<std::string_view> name(const aout_external_nlist& entry) const;

 private:
  const qiv_file& file_;
  const aout_data& own_;
};

std::optional<RawSymbols> aout_slurp_symbol_table_raw(qiv_file& file);

// Frees the stored tables, but for the strings while neutral symbols point into them.
void aout_free_cached_symbols(qiv_file& file);

qiv_section& aout_section_of_entry(const aout_data& own, const aout_external_nlist& entry);

// The flag of an emx type.
qiv_symbol_flags aout_emx_flag(const aout_external_nlist& entry);

qiv_symbol* i386_aout_emx_32_make_empty_symbol(qiv_file& file);
qiv_count i386_aout_emx_32_get_symtab_upper_bound(qiv_file& file);
qiv_count i386_aout_emx_32_canonicalize_symtab(qiv_file& file, std::span<qiv_symbol*> vector);

// The minisymbols of a large table are its stored entries.
std::optional<qiv_minisymbols> i386_aout_emx_32_read_minisymbols(qiv_file& file, bool dynamic);
qiv_symbol* i386_aout_emx_32_minisymbol_to_symbol(qiv_file& file, bool dynamic, Bytes minisymbol,
                                                  qiv_symbol& scratch);

qiv_symbol_information i386_aout_emx_32_get_symbol_info(qiv_file& file, qiv_symbol& symbol);
void i386_aout_emx_32_print_symbol(qiv_file& file, std::FILE* stream, qiv_symbol& symbol,
                                   qiv_print_style style);

}  // namespace qiv
