/*
 * Recognises archives and opens their members as files. Recognition attaches an `archive_data`,
 * and then both the walk and the symbol map lead to one lookup by header position. That lookup
 * tries the cache, then reads the header and opens the member from the archive's own bytes, from a
 * separate file, or from an archive nested in a thin one. A cached member and its archive point at
 * each other, so whichever closes first must cut the link.
 */
#include "object-library/archive/archive.h"

#include <utility>

#include "object-library/archive/thin_paths.h"
#include "object-library/core/open_close.h"
#include "object-library/core/recognition.h"
#include "object-library/io/file_io.h"
#include "object-library/link/link_hash_table.h"
#include "utility-library/file_names.h"
#include "utility-library/scoped_value.h"

namespace qiv {
namespace {

constexpr qiv_file_flags inherited_flags =
    QIV_FILE_COMPRESS | QIV_FILE_DECOMPRESS | QIV_FILE_COMPRESS_GABI;

// The archive itself counts as 1, so nothing more is opened from one that has 64 containers around
// it.
constexpr int nesting_limit = 64;

// Every target that has archives reads the same bytes, so only a member can tell them apart.
bool first_member_is_foreign(qiv_file& archive) {
  // The probed member is closed on return, so it must not enter this archive's cache.
  const util::ScopedValue uncached{archive.no_member_cache, true};
  const OwnedFile first{archive.target->_openr_next_archived_file(archive, nullptr)};
  if (first == nullptr) return false;
  first->target_was_defaulted = false;
  // An archive whose first member is missing or no object does not count as foreign.
  return qiv_check_format(*first, qiv_format::object) && first->target != archive.target;
}

// Whether opening `path` from this thin archive would lead round in a circle, or too deep.
bool would_recurse(const qiv_file& archive, std::string_view path) {
  const std::string wanted = util::canonical_path(path);
  int depth = 0;
  // The walk starts with the archive itself, which catches one that names itself. If x.a names y.a
  // and y.a names x.a, the second step is refused, because x.a is among the containers of y.a.
  for (const qiv_file* outer = &archive; outer != nullptr; outer = outer->container) {
    if (++depth > nesting_limit || util::canonical_path(outer->name) == wanted) return true;
  }
  return false;
}

qiv_file* archive_open_nested_file(std::string_view path, qiv_file& archive) {
  if (would_recurse(archive, path)) return fail(qiv_error::malformed_archive);
  // Only a target that was chosen explicitly is handed on. After a default one the new file gets
  // an empty name and its own choice.
  qiv_file* file =
      qiv_openr(path, archive.target_was_defaulted ? qiv_target_name{} : archive.target->name);
  if (file == nullptr) return nullptr;
  file->no_export = archive.no_export;
  file->plugin_output = archive.plugin_output;
  // `would_recurse` climbs these links, so without this one a circle through several archives
  // would go unnoticed.
  file->container = &archive;
  return file;
}

qiv_file* find_nested_archive(std::string_view path, qiv_file& archive) {
  for (qiv_file* nested = archive.nested_archives; nested != nullptr;
       nested = nested->next_member) {
    if (nested->name == path) return nested;
  }
  qiv_file* nested = archive_open_nested_file(path, archive);
  // The new archive becomes the head of the list and the old head its successor, so later members
  // from the same path share one open file.
  if (nested != nullptr) nested->next_member = std::exchange(archive.nested_archives, nested);
  return nested;
}

// The member belongs to the nested archive, but a walk goes on from its entry in the thin one.
qiv_file* open_nested_member(qiv_file& archive, const archive_member_data& entry) {
  qiv_file* nested =
      find_nested_archive(archive_append_relative_path(entry.name, archive.name), archive);
  if (nested == nullptr || !qiv_check_format(*nested, qiv_format::archive)) return nullptr;
  // `origin` is the position of the member's header inside the nested archive, not in the thin
  // one.
  qiv_file* member = _qiv_get_elt_at_filepos(*nested, entry.origin);
  if (member == nullptr) {
    // The end of the nested archive must not pass for the end of this one.
    const bool is_missing = qiv_get_error() == qiv_error::no_more_archived_files;
    return fail(is_missing ? qiv_error::malformed_archive : qiv_get_error());
  }
  // Replaces the position that the nested archive's own lookup stored. Going on from that one
  // would send the walk of the thin archive to an unrelated place.
  member->entry_origin = entry.data_position;
  member->flags |= archive.flags & inherited_flags;
  return member;
}

qiv_file* open_external_member(qiv_file& archive, const archive_member_data& entry) {
  qiv_file* member =
      archive_open_nested_file(archive_append_relative_path(entry.name, archive.name), archive);
  // Whatever kept the file from opening, a missing file included, is reported as a malformed
  // archive.
  if (member == nullptr) return fail(qiv_error::malformed_archive);
  return member;
}

qiv_file* open_embedded_member(qiv_file& archive, const archive_member_data& entry) {
  qiv_file* member = _qiv_create_empty_archive_element_shell(archive);
  if (member == nullptr) return nullptr;
  // The member's bytes start here within the archive. An external member keeps its own origin, as
  // its bytes are in a file of their own.
  member->origin = entry.data_position;
  qiv_set_filename(*member, entry.name);
  return member;
}

void close_nested_archives(qiv_file& archive) {
  while (qiv_file* nested = archive.nested_archives) {
    // The link is stored in the file about to be closed, so it has to be read first.
    archive.nested_archives = nested->next_member;
    qiv_close(nested);
  }
}

void close_cached_members(archive_data& data) {
  // The cache is emptied before any member closes, and the loop runs over the entries taken out of
  // it.
  for (const auto& [position, member] : std::exchange(data.member_cache, {})) {
    // With the link cut, `_qiv_unlink_from_archive_parent` finds nothing to erase when the member
    // closes.
    archive_member_data_of(*member)->parent_cache = nullptr;
    qiv_close_all_done(member);
  }
}

}  // namespace

qiv_cleanup qiv_generic_archive_p(qiv_file& file) {
  // One read serves both magics, so they must have the same length.
  std::array<uint8_t, ar_magic.size()> bytes;
  if (!qiv_read_exactly(file, bytes)) return archive_read_failure(qiv_error::wrong_format);
  const std::string_view magic = util::as_text(bytes);
  if (magic != ar_magic && magic != ar_thin_magic) return fail(qiv_error::wrong_format);
  file.thin_archive = magic == ar_thin_magic;

  archive_data* data = qiv_new<archive_data>(file);
  if (data == nullptr) return nullptr;
  data->first_member_position = ar_magic.size();
  // The two readers below find the archive's data through `format_data`, so it has to be in place
  // before they run. If either fails, the former value goes back.
  qiv_format_data* previous_data = std::exchange(file.format_data, data);
  if (!file.target->_read_armap(file) || !file.target->_read_extended_name_table(file)) {
    file.format_data = previous_data;
    file.has_archive_map = false;
    return archive_read_failure(qiv_error::wrong_format);
  }

  if (file.target_was_defaulted && file.has_archive_map) {
    const bool is_foreign = first_member_is_foreign(file);
    // This sets the error on an archive that is accepted all the same. `no_error` also clears
    // whatever the probe left behind.
    qiv_set_error(is_foreign ? qiv_error::wrong_object_format : qiv_error::no_error);
  }
  return _qiv_no_cleanup;
}

qiv_file* qiv_openr_next_archived_file(qiv_file& archive, qiv_file* previous) {
  if (archive.format != qiv_format::archive || archive.direction == qiv_direction::write) {
    return fail(qiv_error::invalid_operation);
  }
  return archive.target->_openr_next_archived_file(archive, previous);
}

qiv_file* qiv_generic_openr_next_archived_file(qiv_file& archive, qiv_file* previous) {
  if (previous == nullptr) {
    return _qiv_get_elt_at_filepos(archive, archive_data_of(archive).first_member_position);
  }
  // A file without member data did not come from an archive, so there is no place to go on from.
  if (previous->member_data == nullptr) return fail(qiv_error::invalid_operation);
  // A thin archive holds no member contents, so the next header follows at once. Otherwise the
  // contents are skipped and the sum made even: data at 68 with a size of 5 ends at 73, and the
  // next header is at 74.
  const qiv_size stored_size = archive.thin_archive ? 0 : previous->member_data->parsed_size;
  return _qiv_get_elt_at_filepos(archive, ar_round_to_even(previous->entry_origin + stored_size));
}

qiv_file* _qiv_get_elt_at_filepos(qiv_file& archive, qiv_file_offset position) {
  // The key is the header's position, so asking twice for a position gives the same file, without
  // reading the header again.
  if (qiv_file* cached = _qiv_look_for_member_in_cache(archive, position)) return cached;
  if (!archive_seek_header(archive, position)) return nullptr;
  std::unique_ptr<qiv_member_data> header = archive.target->_read_ar_hdr(archive);
  if (header == nullptr) return nullptr;
  const auto& entry = static_cast<const archive_member_data&>(*header);
  // This returns before the steps below because the lookup in the nested archive has already done
  // them for its member. The header read here is dropped.
  if (entry.origin != 0) return open_nested_member(archive, entry);

  qiv_file* member = archive.thin_archive ? open_external_member(archive, entry)
                                          : open_embedded_member(archive, entry);
  if (member == nullptr) return nullptr;
  member->entry_origin = entry.data_position;
  // Must precede the caching, which writes into the member data. `entry` stays valid, since only
  // the ownership moves.
  member->member_data = std::move(header);
  member->flags |= archive.flags & inherited_flags;
  member->is_linker_input = archive.is_linker_input;
  if (!archive.no_member_cache) _qiv_add_member_to_archive_cache(archive, position, *member);
  return member;
}

qiv_file* _qiv_generic_get_elt_at_index(qiv_file& archive, uint32_t symbol_index) {
  const std::vector<archive_symbol>& map = archive_data_of(archive).symbol_map;
  if (symbol_index >= map.size()) return fail(qiv_error::invalid_operation);
  // Symbols of one member share its position, so with the cache on they all lead to the same file.
  return _qiv_get_elt_at_filepos(archive, map[symbol_index].member_position);
}

std::optional<archive_map_position> qiv_get_next_mapent(const qiv_file& archive,
                                                        std::optional<uint32_t> previous) {
  if (!archive.has_archive_map) return fail(qiv_error::invalid_operation);
  const std::vector<archive_symbol>& map = archive_data_of(archive).symbol_map;
  const uint32_t index = previous ? *previous + 1 : 0;
  // Running off the end is no error and sets none, unlike asking an archive that has no map.
  if (index >= map.size()) return std::nullopt;
  return archive_map_position{index, &map[index]};
}

qiv_file* _qiv_look_for_member_in_cache(qiv_file& archive, qiv_file_offset position) {
  const auto& cache = archive_data_of(archive).member_cache;
  const auto found = cache.find(position);
  if (found == cache.end()) return nullptr;
  // Brought up to date at each lookup, as the archive's setting may have changed since the member
  // was opened.
  found->second->no_export = archive.no_export;
  return found->second;
}

void _qiv_add_member_to_archive_cache(qiv_file& archive, qiv_file_offset position,
                                      qiv_file& member) {
  archive_data& data = archive_data_of(archive);
  // A member that is displaced loses its link, or its close would later erase the newcomer's
  // entry. The new link is set afterwards, so adding the same member twice works too.
  if (qiv_file* replaced = std::exchange(data.member_cache[position], &member)) {
    archive_member_data_of(*replaced)->parent_cache = nullptr;
  }
  archive_member_data_of(member)->parent_cache = &data;
  archive_member_data_of(member)->header_position = position;
}

void _qiv_unlink_from_archive_parent(qiv_file& member) {
  archive_member_data* data = archive_member_data_of(member);
  // Covers files that are no members, members never cached, and those whose link was already cut.
  if (data == nullptr || data->parent_cache == nullptr) return;
  std::exchange(data->parent_cache, nullptr)->member_cache.erase(data->header_position);
}

bool _qiv_archive_close_and_cleanup(qiv_file& file) {
  close_nested_archives(file);
  // `format_data` may be cast to `archive_data` only for a file that was read as an archive.
  if (file.readable() && file.format == qiv_format::archive && file.format_data != nullptr) {
    close_cached_members(archive_data_of(file));
  }
  // The file may itself be a cached member of another archive, which must not keep a pointer to
  // it.
  _qiv_unlink_from_archive_parent(file);
  if (file.linker_output) file.link_hash_table->free_operation(file);
  return true;
}

}  // namespace qiv
