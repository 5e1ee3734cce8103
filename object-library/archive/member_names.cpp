/*
 * Moves member names between paths, header fields and the table of long names. On reading, the
 * table is loaded once, its names are ended with NULs, and the start of the ordinary members moves
 * past it. On writing, `LongNameTable` walks the chain, appends what does not fit and puts the
 * offset into the header, so every member must already have its `member_data`. The BSD 4.4
 * functions use no table and work as a pair: one sets the name field and `extra_size`, the other
 * writes the name after the header.
 */
#include "object-library/archive/member_names.h"

#include "object-library/archive/archive.h"
#include "object-library/archive/archive_writer.h"
#include "object-library/archive/thin_paths.h"
#include "object-library/io/file_io.h"
#include "utility-library/file_names.h"

namespace qiv {
namespace {

constexpr size_t bsd44_name_alignment = 4;

// In the file a name ends in a newline, or in a slash and a newline.
void terminate_long_names(MutableBytes names) {
  for (size_t i = 0; i < names.size(); ++i) {
    // The NUL goes on the slash if there is one: "foo.o/" and a newline become "foo.o", a NUL and
    // the old newline. Offsets into the table stay valid because no byte moves.
    if (names[i] == '\n') names[i > 0 && names[i - 1] == '/' ? i - 1 : i] = '\0';
    if (names[i] == '\\') names[i] = '/';
  }
}

std::string_view stored_name(const qiv_file& archive, std::string_view path) {
  return archive.flags.has(QIV_FILE_ARCHIVE_FULL_PATH) ? path : util::base_name(path);
}

// The pad character ends the name, where the field has room for it.
void put_plain_name(ar_member_header& header, std::string_view name, char pad) {
  // With a 16-character field, a name of 15 is followed by the pad character, and a name of 16
  // leaves no room for it.
  archive_space_pad(header.name, std::string{name} + pad);
}

bool holds_plain_name(const ar_member_header& header, std::string_view name, char pad) {
  const std::string_view field = ar_field_text(header.name);
  // The length is compared first, because a name that fills the field has no character after it to
  // look at.
  return field.starts_with(name) && (name.size() == field.size() || field[name.size()] == pad);
}

// Collects the long names, and points headers at them.
class LongNameTable {
 public:
  LongNameTable(const qiv_file& archive, bool trailing_slash, std::string& table)
      : archive_(archive), ending_(trailing_slash ? "/\n" : "\n"), table_(table) {}

  bool name_embedded_member(qiv_file& member) {
    const size_t longest = archive_.target->ar_max_namelen;
    std::string_view name = stored_name(archive_, member.name);
    // The traditional format cuts the name to the limit, so it never reaches the table.
    if (archive_.flags.has(QIV_FILE_TRADITIONAL_FORMAT)) name = name.substr(0, longest);
    if (name.size() > longest) return refer_to(member, util::format("%lu", append(name)));

    ar_member_header& header = archive_member_data_of(member)->header;
    const char pad = member.target->ar_pad_char;
    // A header that already holds the name is left as it was read.
    if (!holds_plain_name(header, name, pad)) put_plain_name(header, name, pad);
    return true;
  }

  // A member of an ordinary archive is named by that archive, and its position there.
  bool name_external_member(qiv_file& member) {
    const std::string& path = member.is_embedded_member() ? member.container->name : member.name;
    // Neighbours with the same path share one entry, as members of one nested archive do. Only the
    // previous path is remembered, so a path that returns later is added again. The null check
    // makes sure that even an empty first path gets an entry.
    if (last_path_.data() == nullptr || path != last_path_) {
      last_path_ = path;
      last_offset_ = append(
          util::is_absolute_path(path) ? path : archive_adjust_relative_path(path, archive_.name));
    }
    if (!member.is_embedded_member()) return refer_to(member, util::format("%lu", last_offset_));
    // Gives, for example, "24:316": the path at offset 24 of the table, and the member's header at
    // 316 in that archive. `read_long_name` takes it apart again.
    return refer_to(member, util::format("%lu:%llu", last_offset_,
                                         archive_member_data_of(member)->header_position));
  }

 private:
  size_t append(std::string_view name) {
    // The offset is the size before the name is added. If the first name has 18 characters and
    // ends in a slash and a newline, the second starts at 20.
    const size_t offset = table_.size();
    table_.append(name).append(ending_);
    return offset;
  }

  bool refer_to(qiv_file& member, const std::string& reference) const {
    // The pad character in front takes one place, so with a limit of 15 the reference may have 14
    // characters. A cut number would point to another name, so a longer one fails.
    if (reference.size() >= archive_.target->ar_max_namelen) return fail(qiv_error::file_too_big);
    archive_space_pad(archive_member_data_of(member)->header.name,
                      member.target->ar_pad_char + reference);
    return true;
  }

  const qiv_file& archive_;
  std::string_view ending_;
  std::string& table_;
  std::string_view last_path_;
  size_t last_offset_ = 0;
};

}  // namespace

bool _qiv_slurp_extended_name_table(qiv_file& archive) {
  archive_data& data = archive_data_of(archive);
  // The table's own header may be named "//", which would pass for a reference into a table that
  // is still set.
  data.long_names.reset();
  const std::optional<std::string> field = archive_peek_name(archive, data.first_member_position);
  // An archive too short to hold another name field simply has no table; only a system error
  // counts as failure.
  if (!field) return qiv_get_error() != qiv_error::system_call;
  if (*field != ar_coff_long_names_name && *field != ar_bsd_long_names_name) return true;

  const std::optional<archive_member_data> table = _qiv_generic_read_ar_hdr_mag(archive);
  if (!table) return false;
  const qiv_file_offset start = qiv_tell(archive);
  const std::optional<MutableBytes> names = qiv_read_into_pool(archive, start, table->parsed_size);
  if (!names) return archive_read_failure(qiv_error::malformed_archive);
  terminate_long_names(*names);
  data.long_names = *names;
  // Skips the padding too: with the table's header at 8, its data starts at 68, and 21 bytes end
  // at 89, so the first member is looked for at 90.
  data.first_member_position = ar_round_to_even(start + names->size());
  return true;
}

bool _qiv_construct_extended_name_table(qiv_file& archive, bool trailing_slash,
                                        std::string& table) {
  LongNameTable names{archive, trailing_slash, table};
  for (qiv_file& member : archive_members(archive)) {
    const bool named = archive.thin_archive ? names.name_external_member(member)
                                            : names.name_embedded_member(member);
    if (!named) return false;
  }
  return true;
}

bool _qiv_archive_coff_construct_extended_name_table(qiv_file& archive, std::string& table,
                                                     std::string_view& member_name) {
  member_name = ar_coff_long_names_name;
  return _qiv_construct_extended_name_table(archive, true, table);
}

bool _qiv_archive_bsd_construct_extended_name_table(qiv_file& archive, std::string& table,
                                                    std::string_view& member_name) {
  member_name = ar_bsd_long_names_name;
  return _qiv_construct_extended_name_table(archive, false, table);
}

void qiv_dont_truncate_arname(qiv_file& archive, std::string_view path, ar_member_header& header) {
  if (archive.flags.has(QIV_FILE_TRADITIONAL_FORMAT)) {
    return qiv_bsd_truncate_arname(archive, path, header);
  }
  const std::string_view name = stored_name(archive, path);
  // A longer name leaves the field of the new header blank until `refer_to` puts the reference
  // there.
  if (name.size() <= archive.target->ar_max_namelen) {
    put_plain_name(header, name, archive.target->ar_pad_char);
  }
}

void qiv_bsd_truncate_arname(qiv_file& archive, std::string_view path, ar_member_header& header) {
  const size_t longest = archive.target->ar_max_namelen;
  const std::string_view name = util::base_name(path).substr(0, longest);
  // A name that reaches the limit, whether cut or not, is followed by a blank instead of the pad
  // character.
  put_plain_name(header, name, name.size() < longest ? archive.target->ar_pad_char : ' ');
}

void qiv_padded_truncate_arname(qiv_file& archive, std::string_view path,
                                ar_member_header& header) {
  constexpr std::string_view suffix = ".o";
  const size_t longest = archive.target->ar_max_namelen;
  std::string name{util::base_name(path)};
  if (name.size() > longest) {
    const size_t kept_end = name.ends_with(suffix) ? suffix.size() : 0;
    // Characters are taken from before the suffix: with a limit of 15, "abcdefghijklmnopqr.o"
    // loses five and becomes "abcdefghijklm.o".
    name.erase(longest - kept_end, name.size() - longest);
  }
  put_plain_name(header, name, archive.target->ar_pad_char);
}

bool _qiv_bsd44_long_name_header(qiv_file& archive, std::string& /*table*/,
                                 std::string_view& /*member_name*/) {
  for (qiv_file& member : archive_members(archive)) {
    const std::string_view name = stored_name(archive, member.name);
    archive_member_data& data = *archive_member_data_of(member);
    // A name with a blank also goes after the header, however short, since a blank would end it in
    // the field. 18 characters are rounded up to 20, and the field says "#1/20".
    if (name.size() > archive.target->ar_max_namelen || name.find(' ') != std::string_view::npos) {
      data.extra_size = util::align_up(name.size(), bsd44_name_alignment);
      archive_space_pad(data.header.name, util::format("#1/%lu", data.extra_size));
    } else if (!holds_plain_name(data.header, name, archive.target->ar_pad_char)) {
      put_plain_name(data.header, name, archive.target->ar_pad_char);
    }
  }
  return true;
}

bool _qiv_bsd44_write_ar_hdr(qiv_file& archive, qiv_file& member) {
  const archive_member_data& data = *archive_member_data_of(member);
  // Works on a copy, so the stored header keeps the size of the data alone.
  ar_member_header header = data.header;
  if (!archive_has_bsd44_name(header)) return archive_write_header(archive, header);

  std::string name{stored_name(archive, member.name)};
  // The added characters are NULs, at which a reader ends the name. The rounded length is even, so
  // `copy_member` can choose its padding from the data size alone.
  name.resize(util::align_up(name.size(), bsd44_name_alignment));
  qiv_assert(name.size() == data.extra_size);
  // The size field covers both parts: 100 bytes of data and a 20-byte name are written as 120,
  // which `read_bsd44_name` splits again.
  return archive_size_pad(header, data.parsed_size + name.size()) &&
         archive_write_header(archive, header) && qiv_write_all(archive, util::as_bytes(name));
}

}  // namespace qiv
