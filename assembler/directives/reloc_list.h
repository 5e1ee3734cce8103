// Relocations that the source asks for by name, with ".reloc", in the order of their directives.
// Their operands are symbols until all values are final; then the writer resolves each and files it
// under the section that its offset lies in (writer/explicit_relocations).

#pragma once

#include <vector>

#include "assembler/messages/messages.h"
#include "assembler/values.h"

namespace qiv {
struct qiv_section;
struct reloc_howto;
}  // namespace qiv

namespace kel {

struct symbol;

struct reloc_list_entry {
  symbol* offset_symbol = nullptr;
  const qiv::reloc_howto* howto = nullptr;
  symbol* sym = nullptr;  // may be null
  kel_value addend = 0;
  source_position where;

  // Set by `reloc_list_resolve`. An entry in error has no section.
  qiv::qiv_section* section = nullptr;
  kel_value address = 0;
};

void reloc_list_add(const reloc_list_entry& entry);

// All entries, in the order of their directives until they are resolved; then the valid ones
// alone, ordered by section.
std::vector<reloc_list_entry>& reloc_list();

}  // namespace kel
