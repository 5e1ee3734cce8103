/*
 * Turns a chain of files into an archive. A first pass gives every member a header, kept from the
 * archive it was read from or made from its file status, and fails before anything is written. The
 * names are settled next, since that step edits those headers in place. Output then runs forward:
 * magic, symbol map, table of long names, and each header with its data. `member_data` carries
 * header and size from pass to pass.
 */
#include "object-library/archive/archive_writer.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include "object-library/archive/archive.h"
#include "object-library/archive/symbol_map.h"
#include "object-library/core/recognition.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

constexpr mode_t default_mode = 0644;
constexpr size_t copy_piece_size = 8192;
constexpr int timestamp_attempts = 5;

[[nodiscard]] Failure fail_on_input(const qiv_file& member, qiv_error reason) {
  qiv_set_input_error(member, reason);
  return {};
}

std::optional<struct stat> member_status(qiv_file& member) {
  struct stat status {};
  if (!member.flags.has(QIV_FILE_IN_MEMORY)) {
    if (stat(member.name.c_str(), &status) != 0) return fail(qiv_error::system_call);
    return status;
  }
  // For a file in memory, date, owner and mode are filled in below as if the running user had just
  // created it.
  if (!qiv_stat(member, status)) return std::nullopt;
  status.st_mtime = std::time(nullptr);
  status.st_uid = getuid();
  status.st_gid = getgid();
  status.st_mode = default_mode;
  return status;
}

// A header without a name.
std::optional<archive_member_data> archive_header_from_filesystem(const qiv_file& archive,
                                                                  qiv_file& member) {
  std::optional<struct stat> status = member_status(member);
  if (!status) return std::nullopt;
  if (status->st_size > std::numeric_limits<qiv_size>::max()) return fail(qiv_error::file_too_big);
  // Fixed values for date, owner and mode keep the header of equal data the same from run to run.
  if (archive.flags.has(QIV_FILE_DETERMINISTIC)) {
    status->st_mtime = status->st_uid = status->st_gid = 0;
    status->st_mode = default_mode;
  }
  const std::optional<ar_member_header> header = archive_make_header("", status->st_size);
  if (!header) return std::nullopt;

  archive_member_data data;
  data.parsed_size = status->st_size;
  data.header = *header;
  archive_stamp_header(data.header, status->st_mtime, status->st_uid, status->st_gid);
  archive_space_pad(data.header.mode, util::format("%lo", status->st_mode));
  return data;
}

bool prepare_header(qiv_file& archive, qiv_file& member) {
  if (member.writable()) return fail_on_input(member, qiv_error::invalid_operation);
  // A header that was read earlier is reused. If its size field counted a name as well, it is
  // rewritten: a field of 120 with a 20-byte name left `parsed_size` at 100, and 100 is what the
  // new field says.
  if (archive_member_data* data = archive_member_data_of(member)) {
    // A name that stood before the data in the old archive is not copied with it.
    return std::exchange(data->extra_size, 0) == 0 ||
           archive_size_pad(data->header, data->parsed_size);
  }
  std::optional<archive_member_data> data = archive_header_from_filesystem(archive, member);
  if (!data) {
    if (qiv_get_error() == qiv_error::file_too_big) return false;
    return fail_on_input(member, qiv_get_error());
  }
  // Only a new header gets its name here; a reused one is compared with the name later, when the
  // table is built.
  archive.target->_truncate_arname(archive, member.name, data->header);
  member.member_data = std::make_unique<archive_member_data>(std::move(*data));
  return true;
}

bool has_object(const qiv_file& archive) {
  for (qiv_file& member : archive_members(archive)) {
    if (qiv_check_format(member, qiv_format::object)) return true;
  }
  return false;
}

bool write_padding(qiv_file& archive, uint64_t size) {
  return size % 2 == 0 || qiv_write_all(archive, util::as_bytes(ar_padding));
}

bool write_long_names(qiv_file& archive, std::string_view member_name, std::string_view table) {
  if (table.empty()) return true;
  // The size field of the table counts its padding, unlike that of a member: 21 bytes of names are
  // announced as 22.
  const std::optional<ar_member_header> header =
      archive_make_header(member_name, ar_round_to_even(table.size()));
  return header && archive_write_header(archive, *header) &&
         qiv_write_all(archive, util::as_bytes(table)) && write_padding(archive, table.size());
}

// A member of another archive is read there: recognition may have rebuilt its own stream.
bool copy_member(qiv_file& archive, qiv_file& member) {
  const archive_member_data& data = *archive_member_data_of(member);
  const uint64_t size = data.parsed_size;
  qiv_file& source = member.is_embedded_member() ? *member.container : member;
  if (!qiv_seek(source, member.is_embedded_member() ? data.data_position : 0)) {
    return fail_on_input(member, qiv_get_error());
  }
  std::array<uint8_t, copy_piece_size> buffer;
  // `done` moves by whole buffers, so it may overshoot at the end: 20000 bytes go as 8192, 8192
  // and 3616, and the loop stops at 24576.
  for (uint64_t done = 0; done < size; done += buffer.size()) {
    const MutableBytes piece = MutableBytes{buffer}.first(std::min(size - done, buffer.size()));
    if (!qiv_read_exactly(source, piece)) return fail_on_input(member, qiv_get_error());
    if (!qiv_write_all(archive, piece)) return false;
  }
  return write_padding(archive, size);
}

void settle_map_date(qiv_file& archive) {
  // Giving up after the last attempt is no failure: the archive still counts as written.
  for (int attempt = 0; attempt < timestamp_attempts; ++attempt) {
    if (archive.target->_update_armap_timestamp(archive)) return;
    _qiv_error_handler("warning: writing archive was slow: rewriting timestamp");
  }
}

}  // namespace

bool _qiv_generic_mkarchive(qiv_file& archive) {
  archive.format_data = qiv_new<archive_data>(archive);
  return archive.format_data != nullptr;
}

bool _qiv_write_archive_contents(qiv_file& archive) {
  for (qiv_file& member : archive_members(archive)) {
    if (!prepare_header(archive, member)) return false;
  }
  const bool writes_map = archive.has_archive_map && has_object(archive);
  std::string long_names;
  std::string_view long_names_member;
  // The table is built first because the map is written before it but needs its size. The
  // conditions run left to right, and each write continues where the last one ended.
  if (!archive.target->_construct_extended_name_table(archive, long_names, long_names_member) ||
      !qiv_write_at(archive, 0, util::as_bytes(archive.thin_archive ? ar_thin_magic : ar_magic)) ||
      (writes_map && !_qiv_compute_and_write_armap(archive, long_names.size())) ||
      !write_long_names(archive, long_names_member, long_names)) {
    return false;
  }
  for (qiv_file& member : archive_members(archive)) {
    if (!archive.target->_write_ar_hdr(archive, member)) return false;
    // A thin archive holds headers only; the data stays in the files that its names refer to.
    if (!archive.thin_archive && !copy_member(archive, member)) return false;
  }
  if (writes_map) settle_map_date(archive);
  return true;
}

}  // namespace qiv
