// An archive that is being read. Its members are opened on demand as files of their own, each at
// most once, and belong to the archive: closing it closes those that are still open.

#pragma once

#include <map>
#include <vector>

#include "object-library/archive/member_header.h"
#include "object-library/core/target.h"

namespace qiv {

// One entry of the symbol map. Those of a member stand together.
struct archive_symbol {
  std::string_view name;
  qiv_file_offset member_position = 0;  // of the header of the member that defines it
};

// The `format_data` of an archive.
struct archive_data : qiv_format_data {
  qiv_file_offset first_member_position = 0;          // behind the map and the long names
  std::map<qiv_file_offset, qiv_file*> member_cache;  // by the position of the header
  std::vector<archive_symbol> symbol_map;
  std::optional<Bytes> long_names;  // each ends in a NUL
  int64_t armap_timestamp = 0;      // the date written into a BSD map
};

inline archive_data& archive_data_of(const qiv_file& archive) {
  return *static_cast<archive_data*>(archive.format_data);
}

// Accepts an archive of another target's objects too, but leaves `wrong_object_format` set.
qiv_cleanup qiv_generic_archive_p(qiv_file& file);

// The member behind `previous`, or the first. The walk ends with `no_more_archived_files`.
qiv_file* qiv_openr_next_archived_file(qiv_file& archive, qiv_file* previous);
qiv_file* qiv_generic_openr_next_archived_file(qiv_file& archive, qiv_file* previous);

// The member whose header stands at `position`, and the one that defines a symbol of the map.
qiv_file* _qiv_get_elt_at_filepos(qiv_file& archive, qiv_file_offset position);
qiv_file* _qiv_generic_get_elt_at_index(qiv_file& archive, uint32_t symbol_index);

struct archive_map_position {
  uint32_t index;
  const archive_symbol* symbol;
};

// The entry of the symbol map behind `previous`, or the first.
std::optional<archive_map_position> qiv_get_next_mapent(const qiv_file& archive,
                                                        std::optional<uint32_t> previous);

inline qiv_file* _qiv_create_empty_archive_element_shell(qiv_file& archive) {
  return _qiv_new_file_contained_in(archive);
}

qiv_file* _qiv_look_for_member_in_cache(qiv_file& archive, qiv_file_offset position);
void _qiv_add_member_to_archive_cache(qiv_file& archive, qiv_file_offset position,
                                      qiv_file& member);
void _qiv_unlink_from_archive_parent(qiv_file& member);

// The last step of every format's close: releases what a file holds as an archive, as a member and
// as the output of a link.
bool _qiv_archive_close_and_cleanup(qiv_file& file);

}  // namespace qiv
