// The symbols of the output of an a.out link. Each input's are copied in their order, a global one
// only where it is first met; the globals that no input has brought come last.

#pragma once

#include <set>

#include "object-library/formats/aout/link_input.h"
#include "object-library/formats/aout/symbol_reader.h"
#include "object-library/formats/aout/symbol_writer.h"

namespace qiv {

// For each entry of an input, the index in the output that stands for it.
using aout_symbol_map = std::vector<std::optional<uint32_t>>;

// Whether a definition is an absolute symbol that is only a mark.
bool aout_is_marker(const qiv_file& output, const qiv_link_hash_entry& definition);

class LinkedSymbols {
 public:
  LinkedSymbols(qiv_file& output, const qiv_link_context& context, OutputSymbols& table)
      : output_(output), context_(context), table_(table) {}

  std::optional<aout_symbol_map> aout_link_write_symbols(qiv_file& input,
                                                         const RawSymbols& symbols);

  // Writes a global symbol, unless it is written already or is stripped.
  [[nodiscard]] bool aout_link_write_other_symbol(qiv_link_hash_entry& entry);

  // The same even when it is stripped, for a relocation. Its `indx` then tells the result.
  [[nodiscard]] bool force_symbol(aout_link_hash_entry& entry);

 private:
  class InputCopy;

  std::optional<aout_external_nlist> entry_for(const qiv_link_hash_entry& global) const;

  qiv_file& output_;
  const qiv_link_context& context_;
  OutputSymbols& table_;
  std::set<std::pair<std::string, uint32_t>> includes_;  // header files, by name and sum
};

}  // namespace qiv
