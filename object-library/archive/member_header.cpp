/*
 * Converts between the 60-byte text header of a member and `archive_member_data`. Reading takes
 * the header at the current position, checks terminator and size, and then finds the name in one
 * of three places: the field itself, the table of long names, or the bytes after the header.
 * Writing builds a header from blanks and fills it field by field. The reading functions depend on
 * the archive's position, so each one notes or restores it with care for the next.
 */
#include "object-library/archive/member_header.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>

#include "object-library/archive/archive.h"
#include "object-library/io/file_io.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

constexpr std::string_view compressed_terminator = "Z\n";
constexpr int decimal = 10;
constexpr int octal = 8;

// Takes a number, and any white space before it, off the front of `text`.
std::optional<int64_t> take_number(std::string_view& text, int base = decimal) {
  while (!text.empty() && util::is_space(text.front())) text.remove_prefix(1);
  // `std::from_chars` accepts a minus sign but no plus sign, so a plus is dropped by hand.
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  if (error != std::errc{}) return std::nullopt;
  // What follows the number stays in `text`, which lets `read_long_name` look for a colon there.
  text.remove_prefix(end - text.data());
  return number;
}

// Blanks after the number are ignored, but a field of nothing but blanks has no number and gives
// `nullopt`.
std::optional<int64_t> field_number(std::span<const char> field, int base = decimal) {
  std::string_view text = ar_field_text(field);
  return take_number(text, base);
}

bool lies_within(std::optional<int64_t> number, int64_t largest) {
  return number && *number >= 0 && *number <= largest;
}

// Whether a read at `position` is known to find nothing.
bool is_past_end(qiv_file& archive, qiv_file_offset position) {
  // A size of 0 is taken as unknown, so the position is not ruled out and the read itself has to
  // find the end.
  const qiv_file_offset size = qiv_get_file_size(archive);
  return size != 0 && position >= size;
}

std::optional<Bytes> long_names_of(const qiv_file& archive) {
  if (archive.format_data == nullptr) return std::nullopt;
  return archive_data_of(archive).long_names;
}

// Accepts "/24", and " 24" from archives that pad with blanks. A slash later in the field means a
// real name that begins with a blank, as in " a/".
bool refers_to_long_name(std::string_view field) {
  return field.starts_with('/') ||
         (field.starts_with(' ') && field.find('/') == std::string_view::npos);
}

// "/offset", and in a thin archive also "/offset:origin".
bool read_long_name(const qiv_file& archive, Bytes long_names, archive_member_data& member) {
  std::string_view text = ar_field_text(member.header.name).substr(1);
  const std::optional<int64_t> offset = take_number(text);
  // The last valid offset is one less than the table's size, so an empty table rejects every
  // reference.
  if (!lies_within(offset, std::ssize(long_names) - 1)) return fail(qiv_error::malformed_archive);
  member.name = util::text_before_nul(long_names.subspan(*offset));
  if (!archive.thin_archive || !text.starts_with(':')) return true;

  text.remove_prefix(1);
  // In a thin archive "/24:316" gives the name at offset 24 and an origin of 316.
  const std::optional<int64_t> origin = take_number(text);
  if (!origin || *origin < 0) return fail(qiv_error::malformed_archive);
  member.origin = *origin;
  return true;
}

bool read_bsd44_name(qiv_file& archive, archive_member_data& member) {
  const std::optional<int64_t> length =
      field_number(std::span{member.header.name}.subspan(ar_bsd44_name_prefix.size()));
  // The size field counts the name too, so the name can't be longer than it. A length that reaches
  // the size of the whole archive is refused before the block is read.
  if (!lies_within(length, member.parsed_size) || is_past_end(archive, *length)) {
    return fail(qiv_error::malformed_archive);
  }
  const std::optional<qiv_buffer> name = qiv_read_block(archive, qiv_tell(archive), *length);
  if (!name) return archive_read_failure(qiv_error::no_more_archived_files);
  member.name = util::text_before_nul(name->bytes());
  // The full length is kept, with any NULs that pad the name. For "#1/20" and a size of 120, 20
  // bytes are the name and 100 remain as data.
  member.extra_size = *length;
  member.parsed_size -= member.extra_size;
  return true;
}

// A name that ends in a slash may hold blanks.
std::string_view plain_name(std::string_view field) {
  // The order matters: the slash is tried before the blank, so "my file.o/" gives "my file.o",
  // while "a.o" padded with blanks ends at the first of them. A field with none of the three is
  // all name.
  for (const char end : {'\0', '/', ' '}) {
    if (const size_t length = field.find(end); length != std::string_view::npos) {
      return field.substr(0, length);
    }
  }
  return field;
}

bool read_name(qiv_file& archive, archive_member_data& member) {
  const std::string_view field =
      ar_field_text(member.header.name).substr(0, archive.target->ar_max_namelen);
  const std::optional<Bytes> long_names = long_names_of(archive);
  // Without a loaded table a leading slash is no reference, and the field is read as a plain name.
  if (long_names && refers_to_long_name(field)) return read_long_name(archive, *long_names, member);
  if (archive_has_bsd44_name(member.header)) return read_bsd44_name(archive, member);
  member.name = plain_name(field);
  return true;
}

}  // namespace

Failure archive_read_failure(qiv_error code) {
  return fail(qiv_get_error() == qiv_error::system_call ? qiv_error::system_call : code);
}

bool archive_has_bsd44_name(const ar_member_header& header) {
  // The digit is required, so a file that is really called "#1/x" keeps its plain name.
  return ar_field_text(header.name).starts_with(ar_bsd44_name_prefix) &&
         util::is_digit(header.name[ar_bsd44_name_prefix.size()]);
}

std::optional<archive_member_data> _qiv_generic_read_ar_hdr_mag(qiv_file& archive,
                                                                std::string_view other_terminator) {
  archive_member_data member;
  member.header_position = qiv_tell(archive);
  std::array<uint8_t, ar_header_size> bytes;
  if (!qiv_read_exactly(archive, bytes)) {
    return archive_read_failure(qiv_error::no_more_archived_files);
  }
  member.header = std::bit_cast<ar_member_header>(bytes);

  const std::string_view terminator = ar_field_text(member.header.terminator);
  const std::optional<int64_t> size = field_number(member.header.size);
  // By default `other_terminator` is empty and can't equal a two-character field, so only the
  // usual terminator passes.
  if ((terminator != ar_header_terminator && terminator != other_terminator) ||
      !lies_within(size, std::numeric_limits<qiv_size>::max())) {
    return fail(qiv_error::malformed_archive);
  }
  // Has to be set before `read_name`, which checks the length of a BSD 4.4 name against it and
  // then subtracts that length.
  member.parsed_size = *size;
  member.is_compressed = terminator == compressed_terminator;
  if (!read_name(archive, member)) return std::nullopt;
  // `extra_size` is known only after the name is read. A header at 8 with a 20-byte name puts the
  // data at 88.
  member.data_position = member.header_position + ar_header_size + member.extra_size;
  return member;
}

std::unique_ptr<qiv_member_data> _qiv_generic_read_ar_hdr(qiv_file& archive) {
  std::optional<archive_member_data> member = _qiv_generic_read_ar_hdr_mag(archive);
  if (!member) return nullptr;
  return std::make_unique<archive_member_data>(std::move(*member));
}

bool archive_seek_header(qiv_file& archive, qiv_file_offset position) {
  if (is_past_end(archive, position)) return fail(qiv_error::no_more_archived_files);
  return qiv_seek(archive, position);
}

std::optional<std::string> archive_peek_name(qiv_file& archive, qiv_file_offset position) {
  if (is_past_end(archive, position)) return "";
  std::array<uint8_t, sizeof(ar_member_header::name)> field;
  if (!qiv_seek(archive, position)) return std::nullopt;
  const qiv_count count = qiv_bread(field, archive);
  if (count == 0) return "";
  // Going back to the start of the field lets the caller read the whole header from here. A field
  // cut short by the end of the file gives `nullopt`, not an empty name.
  if (count != std::ssize(field) || !qiv_seek(archive, position)) return std::nullopt;
  const std::string_view name = util::as_text(field);
  return std::string{name.substr(0, name.find_last_not_of(' ') + 1)};
}

bool qiv_generic_stat_arch_elt(qiv_file& member, struct stat& status) {
  const archive_member_data* data = archive_member_data_of(member);
  if (data == nullptr) return fail(qiv_error::invalid_operation);
  const std::optional<int64_t> date = field_number(data->header.date);
  const std::optional<int64_t> uid = field_number(data->header.uid);
  const std::optional<int64_t> gid = field_number(data->header.gid);
  const std::optional<int64_t> mode = field_number(data->header.mode, octal);
  // All four fields are parsed before `status` is touched, so a blank or broken one leaves it
  // unchanged.
  if (!date || !uid || !gid || !mode) return fail(qiv_error::malformed_archive);
  status.st_mtime = *date;
  status.st_uid = *uid;
  status.st_gid = *gid;
  status.st_mode = *mode;
  status.st_size = data->parsed_size;
  return true;
}

void archive_space_pad(std::span<char> field, std::string_view text) {
  std::fill(field.begin(), field.end(), ' ');
  text.copy(field.data(), field.size());
}

bool archive_size_pad(ar_member_header& header, uint64_t size) {
  const std::string text = util::format("%llu", size);
  // A size with digits cut off would still look like a number and misplace all that follows, so it
  // fails instead: 9999999999 fits the ten characters, 10000000000 does not.
  if (text.size() > header.size.size()) return fail(qiv_error::file_too_big);
  archive_space_pad(header.size, text);
  return true;
}

std::optional<ar_member_header> archive_make_header(std::string_view name, uint64_t size) {
  std::array<char, ar_header_size> text;
  // Fills all 60 bytes, so the fields that are not set below are blank. The name is cut to 16
  // characters to keep it out of the date.
  archive_space_pad(text, name.substr(0, sizeof(ar_member_header::name)));
  auto header = std::bit_cast<ar_member_header>(text);
  archive_space_pad(header.terminator, ar_header_terminator);
  if (!archive_size_pad(header, size)) return std::nullopt;
  return header;
}

void archive_stamp_header(ar_member_header& header, int64_t date, uint32_t uid, uint32_t gid) {
  archive_space_pad(header.date, util::format("%lld", date));
  archive_space_pad(header.uid, util::format("%ld", uid));
  archive_space_pad(header.gid, util::format("%ld", gid));
}

bool archive_write_header(qiv_file& archive, const ar_member_header& header) {
  return qiv_write_all(archive, std::bit_cast<std::array<uint8_t, ar_header_size>>(header));
}

bool _qiv_generic_write_ar_hdr(qiv_file& archive, qiv_file& member) {
  return archive_write_header(archive, archive_member_data_of(member)->header);
}

}  // namespace qiv
