// Makes COFF symbols, and tells them from the symbols of other formats.

#include "object-library/formats/coff/symbol_records.h"

#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/symbol_numbering.h"

namespace qiv {
namespace {

constexpr size_t debug_symbol_entry_count = 10;

}  // namespace

qiv_coff_symbol* coff_symbol_from(qiv_symbol& symbol) {
  if (symbol.owner == nullptr || !coff_has_file_data(*symbol.owner)) return nullptr;
  // The cast relies on every symbol owned by a file with COFF data having been made as a
  // qiv_coff_symbol, as coff_make_empty_symbol does.
  return static_cast<qiv_coff_symbol*>(&symbol);
}

coff_native_entry* coff_native_entries_of(qiv_symbol& symbol) {
  qiv_coff_symbol* coff_symbol = coff_symbol_from(symbol);
  return coff_symbol != nullptr ? coff_symbol->native_entries : nullptr;
}

std::span<qiv_line_entry> coff_function_lines(qiv_line_entry* first) {
  size_t count = 1;
  while (first[count].line != 0) ++count;
  return {first, count};
}

qiv_symbol* coff_make_empty_symbol(qiv_file& file) {
  qiv_coff_symbol* symbol = qiv_new<qiv_coff_symbol>(file);
  // The owner is what coff_symbol_from goes by, so it has to be set before the symbol is used as a
  // COFF symbol.
  if (symbol != nullptr) symbol->owner = &file;
  return symbol;
}

bool coff_make_native_entries(qiv_file& file, qiv_coff_symbol& symbol,
                              const coff_symbol_entry& entry, size_t count) {
  const auto entries = qiv_new_array<coff_native_entry>(file, count);
  if (!entries) return false;
  // `count` must be at least 1. It only reserves room: aux_count stays as `entry` has it, and
  // whoever fills the further slots must raise it, since the writer goes by aux_count.
  entries->front() = coff_native_entry{entry};
  symbol.native_entries = entries->data();
  return true;
}

qiv_symbol* coff_make_debug_symbol(qiv_file& file) {
  auto* symbol = static_cast<qiv_coff_symbol*>(coff_make_empty_symbol(file));
  if (symbol == nullptr || !coff_make_native_entries(file, *symbol, {}, debug_symbol_entry_count)) {
    return nullptr;
  }
  // An absolute symbol with the debugging flag is written with the debug section number.
  symbol->section = &qiv_absolute_section;
  symbol->flags = QIV_SYMBOL_DEBUGGING;
  return symbol;
}

bool coff_set_symbol_class(qiv_file& file, qiv_symbol& symbol, coff_storage_class storage_class) {
  qiv_coff_symbol* coff_symbol = coff_symbol_from(symbol);
  if (coff_symbol == nullptr) return fail(qiv_error::invalid_operation);
  // A new entry takes its value and section number from the symbol, so that only the class is left
  // to set. An existing entry keeps all its other fields.
  if (coff_symbol->native_entries == nullptr &&
      !coff_make_native_entries(file, *coff_symbol, coff_place_symbol(file, symbol), 1)) {
    return false;
  }
  coff_symbol->native_entries->symbol.storage_class = storage_class;
  return true;
}

qiv_line_entry* coff_get_lineno(qiv_file&, qiv_symbol& symbol) {
  qiv_coff_symbol* coff_symbol = coff_symbol_from(symbol);
  return coff_symbol != nullptr ? coff_symbol->line_entries : nullptr;
}

bool coff_is_local_label_name(const qiv_file&, std::string_view name) {
  return name.starts_with(".L");
}

bool coff_i386_is_local_label_name(const qiv_file& file, std::string_view name) {
  // Both "L12" and ".L12" are local here, while the general test accepts only the second.
  return name.starts_with('L') || coff_is_local_label_name(file, name);
}

}  // namespace qiv
