// Hash tables of records that carry their own key, the member `name`.

#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "utility-library/hash_table.h"

namespace kel {

// Null when the name was new. Otherwise the slot of that name, which with `replace` now holds
// `entry` and without it is unchanged.
template <typename Traits>
auto** string_hash_insert(util::hash_table<Traits>& table, typename Traits::element& entry,
                          bool replace = false) {
  auto** slot = util::hash_table_find_slot(table, std::string_view{entry.name}, true);
  const bool is_new = *slot == nullptr;
  if (!is_new && replace) table.destroy(*slot);
  if (is_new || replace) *slot = &entry;
  return is_new ? nullptr : slot;
}

struct hash_statistics {
  uint32_t searches = 0;
  uint32_t collisions = 0;
  uint32_t elements = 0;
  uint32_t size = 0;
};

void print_hash_statistics(std::FILE* stream, std::string_view name, const hash_statistics& counts);

template <typename Traits>
void print_hash_statistics(std::FILE* stream, std::string_view name,
                           const util::hash_table<Traits>& table) {
  print_hash_statistics(stream, name,
                        {table.searches, table.collisions, util::hash_table_element_count(table),
                         util::hash_table_size(table)});
}

}  // namespace kel
