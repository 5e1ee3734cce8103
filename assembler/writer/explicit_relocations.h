// Relocations that the source asks for by name, with ".reloc". Their operands are symbols until
// all values are final; then each is filed under the section that its offset lies in.

#pragma once

#include <span>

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

// All entries, in the order of their directives until they are resolved.
std::span<reloc_list_entry> reloc_list();

void reloc_list_resolve();

// The resolved entries of one section, in the order of their directives.
std::span<const reloc_list_entry> reloc_list_of(qiv::qiv_section* section);

}  // namespace kel
