// Fills the archive slots of a target vector:
//
//   constexpr qiv_target vector = with_coff_archives({.name = "pe-i386", ...});

#pragma once

#include "object-library/archive/archive.h"
#include "object-library/archive/archive_writer.h"
#include "object-library/archive/member_names.h"
#include "object-library/archive/symbol_map.h"

namespace qiv {

// For a format that has no archives, and nothing of its own to do when a file is closed.
constexpr qiv_target with_no_archives(qiv_target target) {
  target._close_and_cleanup = _qiv_archive_close_and_cleanup;
  target._stat_arch_elt = qiv_generic_stat_arch_elt;
  return target;
}

// The same, except that an archive without members can be written.
constexpr qiv_target with_empty_archives(qiv_target target) {
  target._set_format.archive = _qiv_generic_mkarchive;
  target._write_contents.archive = _qiv_write_archive_contents;
  return with_no_archives(target);
}

// What the two styles share. The format's own close must end in `_qiv_archive_close_and_cleanup`.
constexpr qiv_target with_archives(qiv_target target, char pad_char) {
  target.ar_pad_char = pad_char;
  target.ar_max_namelen = 15;
  target._check_format.archive = qiv_generic_archive_p;
  target._set_format.archive = _qiv_generic_mkarchive;
  target._write_contents.archive = _qiv_write_archive_contents;
  target._read_armap = qiv_slurp_armap;
  target._read_extended_name_table = _qiv_slurp_extended_name_table;
  target._read_ar_hdr = _qiv_generic_read_ar_hdr;
  target._write_ar_hdr = _qiv_generic_write_ar_hdr;
  target._openr_next_archived_file = qiv_generic_openr_next_archived_file;
  target._get_elt_at_index = _qiv_generic_get_elt_at_index;
  target._stat_arch_elt = qiv_generic_stat_arch_elt;
  return target;
}

constexpr qiv_target with_coff_archives(qiv_target target) {
  target._construct_extended_name_table = _qiv_archive_coff_construct_extended_name_table;
  target._truncate_arname = qiv_dont_truncate_arname;
  target._write_armap = _qiv_coff_write_armap;
  target._update_armap_timestamp = _qiv_stub_true;
  return with_archives(target, '/');
}

constexpr qiv_target with_bsd_archives(qiv_target target) {
  target._construct_extended_name_table = _qiv_archive_bsd_construct_extended_name_table;
  target._truncate_arname = qiv_bsd_truncate_arname;
  target._write_armap = _qiv_bsd_write_armap;
  target._update_armap_timestamp = _qiv_archive_bsd_update_armap_timestamp;
  return with_archives(target, ' ');
}

}  // namespace qiv
