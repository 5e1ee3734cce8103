// Writes the symbols of an a.out file, with their strings behind them.

#pragma once

#include "object-library/core/string_table.h"
#include "object-library/formats/aout/private_data.h"

namespace qiv {

// The two tables, built up in memory.
class OutputSymbols {
 public:
  static std::optional<OutputSymbols> create(qiv_file& file);

  uint32_t size() const { return static_cast<uint32_t>(entries_.size() / aout_nlist_size); }

  // Returns the entry's index. Without `copy` the name must outlive the tables.
  std::optional<uint32_t> add(std::string_view name, aout_external_nlist entry, bool copy);

  // At the file's position. Without symbols, the length of the strings is given as 0.
  [[nodiscard]] bool write() const;

 private:
  OutputSymbols(qiv_file& file, qiv_strtab strings) : file_(file), strings_(std::move(strings)) {}

  qiv_file& file_;
  qiv_buffer entries_;
  qiv_strtab strings_;
};

// Writes the file's output symbols at its position, and leaves each one's index in it.
bool i386_aout_emx_32_write_syms(qiv_file& file);

}  // namespace qiv
