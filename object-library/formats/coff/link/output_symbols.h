// The symbol table and the string table that a COFF link builds. Entries point forward at entries
// that come later, so the tables stay in memory, where they can be amended, until the link ends.

#pragma once

#include <optional>
#include <vector>

#include "object-library/core/string_table.h"
#include "object-library/formats/coff/symbol_entries.h"

namespace qiv {

class CoffOutputSymbols {
 public:
  // With `shares_strings`, equal names are stored once.
  static std::optional<CoffOutputSymbols> create(qiv_file& output, bool shares_strings);

  // The index of the next entry.
  uint32_t count() const { return static_cast<uint32_t>(slots_.size()); }

  // Appends the symbol, and as many zeroed auxiliary entries as it says. Returns its index.
  std::optional<int32_t> add(std::string_view name, coff_symbol_entry entry);

  // The first auxiliary entry of the symbol of that index, or a later one.
  coff_aux_entry& aux(int32_t symbol_index, uint32_t number = 0) {
    return slots_[static_cast<uint32_t>(symbol_index) + 1 + number].aux;
  }
  const coff_symbol_entry& symbol(int32_t index) const {
    return slots_[static_cast<uint32_t>(index)].symbol;
  }

  // The offset in the string table.
  std::optional<uint32_t> add_string(std::string_view text);

  // The end index of a ".bf" symbol leads to the next one, unless the input has given it one.
  void chain_function_start(int32_t index);

  // The value of a file symbol leads to the next one, and that of the last to what follows now.
  void end_file();

  // At the file's position for its symbols.
  [[nodiscard]] bool write();

 private:
  // The symbol of an auxiliary entry is its owner, which decides its form.
  struct slot {
    coff_symbol_entry symbol;
    coff_aux_entry aux;
    bool is_aux = false;
  };

  CoffOutputSymbols(qiv_file& output, qiv_strtab strings, bool shares_strings)
      : output_(output), strings_(std::move(strings)), shares_strings_(shares_strings) {}

  qiv_file& output_;
  std::vector<slot> slots_;
  qiv_strtab strings_;
  bool shares_strings_;
  std::optional<uint32_t> last_file_;
  std::optional<int32_t> open_function_start_;
};

}  // namespace qiv
