// The slots that the memory-image formats share.

#include "object-library/formats/hex/slots.h"

#include <algorithm>

namespace qiv {

// Holds the steps that the text formats plug into their targets: finishing recognition, collecting
// symbols and handing them out. hex_scan_object gives the file fresh private data before the scan
// fills it, and puts the old pointer back if either step fails. During the scan hex_add_symbol
// appends to the format's vector and raises the file's count; hex_get_symtab_upper_bound later
// sizes the caller's table from that count, and hex_copy_symtab fills it.
qiv_cleanup hex_scan_object(qiv_file& file, bool (*mkobject)(qiv_file&), bool (*scan)(qiv_file&)) {
  qiv_format_data* previous = file.format_data;
  if (mkobject(file) && scan(file)) return _qiv_no_cleanup;
  file.format_data = previous;
  return nullptr;
}

bool hex_add_symbol(qiv_file& file, std::vector<qiv_symbol*>& symbols, qiv_symbol symbol) {
  // The caller's name may point into a temporary string or a scanner's buffer, so the symbol is
  // given the copy.
  const std::optional<std::string_view> name = qiv_copy_string(file, symbol.name);
  if (!name) return false;
  symbol.owner = &file;
  symbol.name = *name;
  auto* kept = qiv_new<qiv_symbol>(file, symbol);
  if (kept == nullptr) return false;
  symbols.push_back(kept);
  ++file.symbol_count;
  file.flags |= QIV_FILE_HAS_SYMBOLS;
  return true;
}

qiv_count hex_get_symtab_upper_bound(qiv_file& file) {
  // One more pointer than there are symbols, for the null at the end.
  return (qiv_count{file.symbol_count} + 1) * qiv_count{sizeof(qiv_symbol*)};
}

qiv_count hex_copy_symtab(std::span<qiv_symbol* const> symbols, std::span<qiv_symbol*> vector) {
  // The null needs a place as well: 3 symbols need a vector of at least 4.
  if (vector.size() <= symbols.size()) return fail_count(qiv_error::invalid_operation);
  *std::copy(symbols.begin(), symbols.end(), vector.begin()) = nullptr;
  return std::ssize(symbols);
}

void hex_print_symbol(qiv_file& file, std::FILE* stream, qiv_symbol& symbol,
                      qiv_print_style style) {
  if (style == qiv_print_style::name) {
    util::print(stream, "%s", symbol.name);
    return;
  }
  qiv_print_symbol_vandf(file, stream, symbol);
  util::print(stream, " %-5s %s", symbol.section->name, symbol.name);
}

qiv_symbol_information hex_get_symbol_info(qiv_file&, qiv_symbol& symbol) {
  return qiv_symbol_info(symbol);
}

bool hex_set_arch_mach(qiv_file& file, qiv_architecture architecture, uint32_t machine) {
  // An unknown architecture is accepted here and set to the default one; others take the usual
  // route.
  if (architecture != qiv_architecture::unknown) {
    return qiv_default_set_arch_mach(file, architecture, machine);
  }
  file.arch = &qiv_default_arch;
  return true;
}

}  // namespace qiv
