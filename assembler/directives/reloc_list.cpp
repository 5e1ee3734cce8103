/*
 * Holds the one list of requested relocations, which callers extend and may reorder in place.
 */
#include "assembler/directives/reloc_list.h"

namespace kel {
namespace {

std::vector<reloc_list_entry> entries;

}  // namespace

void reloc_list_add(const reloc_list_entry& entry) { entries.push_back(entry); }

std::vector<reloc_list_entry>& reloc_list() { return entries; }

}  // namespace kel
