// Relocates the sections of an a.out link, and gathers the relocations that the output keeps.

#pragma once

#include "object-library/formats/aout/link_symbols.h"
#include "object-library/link/link_order.h"

namespace qiv {

// An input whose symbols have been written.
struct aout_link_input {
  qiv_file& file;
  const RawSymbols& symbols;
  const aout_symbol_map& map;
};

class LinkedRelocations {
 public:
  LinkedRelocations(qiv_file& output, qiv_link_context& context, LinkedSymbols& symbols)
      : output_(output), context_(context), symbols_(symbols) {}

  // Writes the relocated contents to the output.
  [[nodiscard]] bool aout_link_input_section(const aout_link_input& input, qiv_section& section);
  [[nodiscard]] bool aout_link_reloc_link_order(qiv_section& section, const link_order& order);

  Bytes text_table() const { return text_table_; }
  Bytes data_table() const { return data_table_; }

 private:
  class SectionLink;

  bool keep(const qiv_section& output_section, const aout_reloc_entry& entry);

  // The output's index for a global symbol, or 0 after telling the driver that it has none.
  std::optional<uint32_t> attach(qiv_link_hash_entry* entry, std::string_view name,
                                 link_place place);

  qiv_file& output_;
  qiv_link_context& context_;
  LinkedSymbols& symbols_;
  qiv_buffer text_table_;
  qiv_buffer data_table_;
};

}  // namespace qiv
