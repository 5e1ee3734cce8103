/*
 * Makes the odd inputs of the COFF tests: a symbol with native entries of a chosen class, type and
 * auxiliary count, and bytes put straight to the "pe-i386" recogniser, whose refusal must leave no
 * format data, sections or debug flag behind.
 */
#include "tests/object-library/formats/coff/coff_fixture.h"

namespace qiv {

coff_native_entry* make_native(qiv_symbol& symbol, coff_storage_class storage_class, uint16_t type,
                               uint8_t aux_count) {
  coff_make_native_entries(*symbol.owner, *coff_symbol_from(symbol),
                           {.type = type, .storage_class = storage_class, .aux_count = aux_count},
                           1 + aux_count);
  return coff_native_entries_of(symbol);
}

qiv_error recognition_error(std::string bytes) {
  const OwnedFile file = open_bytes(std::move(bytes), &pe_i386_target);
  if (pe_i386_target._check_format.object(*file) != nullptr) return qiv_error::no_error;
  EXPECT_EQ(file->format_data, nullptr);
  EXPECT_EQ(file->section_count, 0U);
  EXPECT_FALSE(file->flags.has(QIV_FILE_HAS_DEBUG));
  return qiv_get_error();
}

}  // namespace qiv
