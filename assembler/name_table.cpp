// The report on one hash table that "--statistics" prints.

#include "assembler/name_table.h"

#include "utility-library/format.h"

namespace kel {

void print_hash_statistics(std::FILE* stream, std::string_view name,
                           const hash_statistics& counts) {
  util::print(stream, "%s hash statistics:\n", name);
  util::print(stream, "\t%u searches\n", counts.searches);
  util::print(stream, "\t%u collisions\n", counts.collisions);
  util::print(stream, "\t%lu elements\n", counts.elements);
  util::print(stream, "\t%lu table size\n", counts.size);
}

}  // namespace kel
