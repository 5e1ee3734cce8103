// The index of an archive: which member defines each global symbol. It is the first member, in one
// of two layouts.
//
//   COFF, big-endian:        count, a member position for each symbol, the names
//   BSD, the target's order: size of the entries, (name offset, member position) for each symbol,
//                            size of the names, the names

#pragma once

#include <string>

#include "object-library/core/types.h"

namespace qiv {

inline constexpr size_t archive_map_word_size = 4;
inline constexpr size_t archive_bsd_map_entry_size = 2 * archive_map_word_size;

// Reads the map at the archive's position, if there is one, in whichever layout it has.
bool qiv_slurp_armap(qiv_file& archive);

struct archive_map_entry {
  std::string name;
  qiv_file* member = nullptr;
  qiv_size name_offset = 0;  // among the map's names
};

// Gathers the symbols of the members, and has the archive's target write them.
bool _qiv_compute_and_write_armap(qiv_file& archive, qiv_size long_names_length);

// `long_names_size` counts the whole of that member, which stands between the map and the others.
bool _qiv_coff_write_armap(qiv_file& archive, qiv_size long_names_size,
                           std::span<const archive_map_entry> entries, qiv_size strings_size);
bool _qiv_bsd_write_armap(qiv_file& archive, qiv_size long_names_size,
                          std::span<const archive_map_entry> entries, qiv_size strings_size);

// A BSD map counts as stale when it is older than its file. False when its date had to be moved.
bool _qiv_archive_bsd_update_armap_timestamp(qiv_file& archive);

}  // namespace qiv
