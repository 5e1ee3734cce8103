// The parts of the dump that interpret a table. Each prints nothing for a file without its table.

#pragma once

#include <cstdio>

#include "object-library/formats/pe/addresses.h"

namespace qiv {

void pe_print_imports(qiv_file& file, std::FILE* stream);
void pe_print_exports(qiv_file& file, std::FILE* stream);
void pe_print_base_relocs(qiv_file& file, std::FILE* stream);
void pe_print_resources(qiv_file& file, std::FILE* stream);

// These fail when the table cannot be read. The second is for a back end's `print_pdata`.
bool pe_print_pdata(qiv_file& file, std::FILE* stream);
bool pe_print_ce_compressed_pdata(qiv_file& file, std::FILE* stream);
bool pe_print_debug_directory(qiv_file& file, std::FILE* stream);

// Null unless the file has the section, and stores something for it.
inline qiv_section* pe_stored_section(qiv_file& file, std::string_view name) {
  qiv_section* section = qiv_get_section_by_name(file, name);
  const bool is_stored =
      section != nullptr && section->size != 0 && section->flags.has(QIV_SECTION_HAS_CONTENTS);
  return is_stored ? section : nullptr;
}

}  // namespace qiv
