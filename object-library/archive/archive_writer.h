// Writing an archive. The client opens an output, gives it the archive format, chains files that
// are open for reading through their `next_member`, and sets `has_archive_map` or `thin_archive` as
// it likes. Closing the output writes it all; the members stay the client's.

#pragma once

#include "object-library/core/file.h"

namespace qiv {

inline void qiv_set_archive_head(qiv_file& archive, qiv_file* first) {
  archive.first_member = first;
}

inline util::LinkedRange<qiv_file, &qiv_file::next_member> archive_members(
    const qiv_file& archive) {
  return util::LinkedRange<qiv_file, &qiv_file::next_member>{archive.first_member};
}

bool _qiv_generic_mkarchive(qiv_file& archive);
bool _qiv_write_archive_contents(qiv_file& archive);

}  // namespace qiv
