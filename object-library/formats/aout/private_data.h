// What the library keeps for an a.out file: its header, its three sections, and the tables that
// have been read so far.

#pragma once

#include <string>
#include <vector>

#include "object-library/core/target.h"
#include "object-library/formats/aout/records.h"

namespace qiv {

// The habits of one system's a.out files.
struct aout_backend_data : qiv_backend_data {
  bool zmagic_mapped_contiguous;  // the text is padded up to the address of the data
  bool text_includes_header;      // of a ZMAGIC file too
  qiv_vma default_text_vma;
  void (*set_sizes)(qiv_file& file);
};

struct aout_symbol : qiv_symbol {
  uint16_t desc = 0;
  uint8_t other = 0;
  uint8_t type = 0;
};

enum class aout_subformat : uint8_t { normal, q_magic };
enum class aout_magic_kind : uint8_t { undecided, paged, contiguous, write_protected };

struct aout_data : qiv_format_data {
  aout_internal_exec exec;
  aout_subformat subformat = aout_subformat::normal;
  aout_magic_kind magic_kind = aout_magic_kind::undecided;

  qiv_section* text_section = nullptr;
  qiv_section* data_section = nullptr;
  qiv_section* bss_section = nullptr;
  qiv_file_offset contents_end = 0;  // how far the contents that are in the file reach

  uint32_t reloc_entry_size = aout_std_reloc_size;
  qiv_size page_size = 0;
  qiv_size segment_size = 0;
  qiv_size zmagic_disk_block_size = 0;
  qiv_size exec_bytes_size = 0;

  qiv_buffer raw_symbols;
  qiv_buffer strings;  // with a NUL behind them
  std::vector<aout_symbol> symbols;
  std::vector<qiv_reloc> text_relocs;
  std::vector<qiv_reloc> data_relocs;
  std::vector<qiv_link_hash_entry*> symbol_hashes;  // for each raw symbol its entry, or null
  std::string line_buffer;                          // the names of the last source position

  uint32_t raw_symbol_count() const { return exec.syms / aout_nlist_size; }

  // The section of `N_TEXT`, `N_DATA` or `N_BSS`; for any other type the absolute one.
  qiv_section& section_of(uint32_t type) const;

  // The reverse.
  uint8_t type_of(const qiv_section* section) const;
};

inline aout_data& aout_data_of(const qiv_file& file) {
  return *static_cast<aout_data*>(file.format_data);
}

inline const aout_backend_data& aout_backend_of(const qiv_file& file) {
  return *static_cast<const aout_backend_data*>(file.target->backend_data);
}

inline bool is_aout(const qiv_file* file) {
  return file != nullptr && file->target->flavour == qiv_flavour::aout;
}

// Null for a symbol that is not an `aout_symbol`.
inline const aout_symbol* aout_symbol_of(const qiv_symbol& symbol) {
  const bool is_own = is_aout(symbol.owner) && !symbol.flags.has(QIV_SYMBOL_SYNTHETIC);
  return is_own ? static_cast<const aout_symbol*>(&symbol) : nullptr;
}

// Fills a caller's vector with the addresses of the records, and a null. Returns their count.
template <typename Record, typename Pointer>
qiv_count aout_point_at(std::span<Record> records, std::span<Pointer> vector) {
  if (vector.size() <= records.size()) return fail_count(qiv_error::invalid_operation);
  for (size_t i = 0; i < records.size(); ++i) vector[i] = &records[i];
  vector[records.size()] = nullptr;
  return std::ssize(records);
}

bool i386_aout_emx_32_mkobject(qiv_file& file);
void i386_aout_emx_32_set_sizes(qiv_file& file);

// Makes those of the three sections that are missing.
bool i386_aout_emx_32_make_sections(qiv_file& file);
bool i386_aout_emx_32_new_section_hook(qiv_file& file, qiv_section& section);
bool i386_aout_emx_32_copy_private_section_data(qiv_file& input, qiv_section& from,
                                                qiv_file& output, qiv_section& to);

// Nothing for a machine that the format has no number for.
std::optional<uint32_t> i386_aout_emx_32_machine_type(qiv_architecture architecture,
                                                      uint32_t machine);
bool i386_aout_emx_32_set_arch_mach(qiv_file& file, qiv_architecture architecture,
                                    uint32_t machine);

bool i386_aout_emx_32_free_cached_info(qiv_file& file);
bool i386_aout_emx_32_close_and_cleanup(qiv_file& file);

}  // namespace qiv
