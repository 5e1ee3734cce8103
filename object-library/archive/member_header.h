// The bytes of an ar archive: a magic string, then members, each a 60-byte text header and its
// data. Fields are padded with blanks and have no terminator, so nothing is read beyond a field's
// width. Every header stands at an even position.

#pragma once

#include <sys/stat.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "object-library/core/file.h"

namespace qiv {

inline constexpr std::string_view ar_magic = "!<arch>\n";
inline constexpr std::string_view ar_thin_magic = "!<thin>\n";
inline constexpr std::string_view ar_header_terminator = "`\n";
inline constexpr std::string_view ar_padding = "\n";  // follows data of odd size

// The names of the members that the archive keeps for itself.
inline constexpr std::string_view ar_coff_map_name = "/";
inline constexpr std::string_view ar_bsd_map_name = "__.SYMDEF";
inline constexpr std::string_view ar_coff_long_names_name = "//";
inline constexpr std::string_view ar_bsd_long_names_name = "ARFILENAMES/";

// Begins a name field that gives the length of a name which follows the header.
inline constexpr std::string_view ar_bsd44_name_prefix = "#1/";

struct ar_member_header {
  std::array<char, 16> name;
  std::array<char, 12> date;
  std::array<char, 6> uid;
  std::array<char, 6> gid;
  std::array<char, 8> mode;  // the only octal number
  std::array<char, 10> size;
  std::array<char, 2> terminator;
};

inline constexpr size_t ar_header_size = 60;
static_assert(sizeof(ar_member_header) == ar_header_size);

constexpr uint64_t ar_round_to_even(uint64_t size) { return util::align_up(size, 2); }

inline std::string_view ar_field_text(std::span<const char> field) {
  return {field.data(), field.size()};
}

struct archive_data;

// The `member_data` of every member.
struct archive_member_data : qiv_member_data {
  ar_member_header header{};
  std::string name;
  qiv_size extra_size = 0;              // of a name between the header and the data
  qiv_file_offset header_position = 0;  // in the archive that it was read from
  qiv_file_offset data_position = 0;
  qiv_file_offset origin = 0;  // in a thin archive: of the header in the nested archive, or 0
  archive_data* parent_cache = nullptr;
};

inline archive_member_data* archive_member_data_of(const qiv_file& member) {
  return static_cast<archive_member_data*>(member.member_data.get());
}

// Reads the header at the archive's position, and leaves the position at the member's data.
std::optional<archive_member_data> _qiv_generic_read_ar_hdr_mag(
    qiv_file& archive, std::string_view other_terminator = {});
std::unique_ptr<qiv_member_data> _qiv_generic_read_ar_hdr(qiv_file& archive);

// Fails with `no_more_archived_files` at the end of the archive.
[[nodiscard]] bool archive_seek_header(qiv_file& archive, qiv_file_offset position);

// The name field at `position` without its trailing blanks; empty at the end of the archive.
std::optional<std::string> archive_peek_name(qiv_file& archive, qiv_file_offset position);

// Fails with `code`, unless the read that has just failed did so in the system.
[[nodiscard]] Failure archive_read_failure(qiv_error code);

bool archive_has_bsd44_name(const ar_member_header& header);

bool qiv_generic_stat_arch_elt(qiv_file& member, struct stat& status);

// Fills a field with the text, cut to fit or padded.
void archive_space_pad(std::span<char> field, std::string_view text);

// Fills the size field, which must hold all of the number.
[[nodiscard]] bool archive_size_pad(ar_member_header& header, uint64_t size);

// A header whose date, owner and mode are blank.
std::optional<ar_member_header> archive_make_header(std::string_view name, uint64_t size);
void archive_stamp_header(ar_member_header& header, int64_t date, uint32_t uid, uint32_t gid);

[[nodiscard]] bool archive_write_header(qiv_file& archive, const ar_member_header& header);
bool _qiv_generic_write_ar_hdr(qiv_file& archive, qiv_file& member);

}  // namespace qiv
