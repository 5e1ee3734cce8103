// What the vectors of the memory-image formats have in common.

#pragma once

#include <vector>

#include "object-library/archive/slots.h"
#include "object-library/link/slots.h"

namespace qiv {

// Gives the file new, empty private data.
template <typename Data>
bool hex_mkobject(qiv_file& file) {
  file.format_data = qiv_new<Data>(file);
  return file.format_data != nullptr;
}

// The rest of a recogniser, once the first characters are right. A failure leaves the file the
// private data that it had.
qiv_cleanup hex_scan_object(qiv_file& file, bool (*mkobject)(qiv_file&), bool (*scan)(qiv_file&));

// Appends a symbol to those that are being read. The name is copied.
bool hex_add_symbol(qiv_file& file, std::vector<qiv_symbol*>& symbols, qiv_symbol symbol);

qiv_count hex_get_symtab_upper_bound(qiv_file& file);
qiv_count hex_copy_symtab(std::span<qiv_symbol* const> symbols, std::span<qiv_symbol*> vector);
void hex_print_symbol(qiv_file& file, std::FILE* stream, qiv_symbol& symbol, qiv_print_style style);
qiv_symbol_information hex_get_symbol_info(qiv_file& file, qiv_symbol& symbol);

// An image is for any processor, and so may be for none.
bool hex_set_arch_mach(qiv_file& file, qiv_architecture architecture, uint32_t machine);

constexpr qiv_target text_image_target(std::string_view name, qiv_flavour flavour) {
  return with_unknown_byte_order({
      .name = name,
      .flavour = flavour,
      .object_flags = QIV_FILE_HAS_RELOCS | QIV_FILE_EXECUTABLE | QIV_FILE_HAS_LINE_NUMBERS |
                      QIV_FILE_HAS_DEBUG | QIV_FILE_HAS_SYMBOLS | QIV_FILE_HAS_LOCAL_SYMBOLS |
                      QIV_FILE_WRITE_PROTECTED_TEXT | QIV_FILE_DEMAND_PAGED,
      .section_flags = QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_RELOC | QIV_SECTION_CODE |
                       QIV_SECTION_DATA | QIV_SECTION_ROM | QIV_SECTION_HAS_CONTENTS,
      ._set_arch_mach = hex_set_arch_mach,
  });
}

// For a format whose symbols are plain `qiv_symbol` records.
constexpr qiv_target with_plain_symbols(qiv_target target) {
  target._get_symtab_upper_bound = hex_get_symtab_upper_bound;
  target._get_symbol_info = hex_get_symbol_info;
  target._is_local_label_name = _qiv_generic_is_local_label_name;
  target._read_minisymbols = _qiv_generic_read_minisymbols;
  target._minisymbol_to_symbol = _qiv_generic_minisymbol_to_symbol;
  return target;
}

}  // namespace qiv
