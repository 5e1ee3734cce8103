// Reads a symbol map. Its bytes stay in the archive's pool, and the names point into them; a name
// that lacks its NUL ends with the map.

#include <algorithm>

#include "object-library/archive/archive.h"
#include "object-library/archive/symbol_map.h"
#include "object-library/io/file_io.h"
#include "utility-library/byte_reader.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

// A map of this name is refused outright, since the positions kept here are read as 32-bit words.
constexpr std::string_view wide_map_name = "/SYM64/";
constexpr std::string_view terminated_bsd_map_name = "__.SYMDEF/";
constexpr std::string_view sorted_bsd_map_name = "__.SYMDEF SORTED";

// A BSD map's name may follow its header, padded to any length ("#1/12", "#1/20"), so whether such
// a member is the map is known only from its header.
bool may_be_map(std::string_view field) {
  return field == ar_coff_map_name || field == ar_bsd_map_name ||
         field == terminated_bsd_map_name || field == sorted_bsd_map_name ||
         (field.starts_with(ar_bsd44_name_prefix) && field.size() > ar_bsd44_name_prefix.size() &&
          util::is_digit(field[ar_bsd44_name_prefix.size()]));
}

// A file size of 0 counts as unknown and lets every size through. Otherwise a size from a header
// that is larger than the whole file is caught before anything is read.
bool exceeds_file(qiv_file& archive, qiv_size size) {
  const qiv_file_offset file_size = qiv_get_file_size(archive);
  return file_size != 0 && size > file_size;
}

// Also notes where the next member begins. Headers stand at even positions, so data of 13 bytes
// that starts at 68 ends at 81 and puts the next header at 82.
std::optional<Bytes> read_member_data(qiv_file& archive, qiv_size size) {
  const qiv_file_offset start = qiv_tell(archive);
  archive_data_of(archive).first_member_position = ar_round_to_even(start + size);
  return qiv_read_into_pool(archive, start, size);
}

// Both layouts end here, after every entry has been parsed, so a map that fails halfway leaves
// `has_archive_map` false.
bool install_map(qiv_file& archive, std::vector<archive_symbol> symbols) {
  archive_data_of(archive).symbol_map = std::move(symbols);
  archive.has_archive_map = true;
  return true;
}

// Some librarians follow the map with a sorted one of the same name, which tells nothing new.
void skip_second_map(qiv_file& archive) {
  // A reference, so the addition below moves the archive's own record. When the seek or the header
  // fails, the position stays just behind the first map.
  qiv_file_offset& position = archive_data_of(archive).first_member_position;
  if (!archive_seek_header(archive, position)) return;
  const std::optional<archive_member_data> next = _qiv_generic_read_ar_hdr_mag(archive);
  // The space after the slash tells a map from the long-name member "//" and from a name such as
  // "/15".
  if (next && ar_field_text(next->header.name).starts_with("/ ")) {
    position += ar_round_to_even(ar_header_size + next->parsed_size);
  }
}

bool read_coff_map(qiv_file& archive, qiv_size size) {
  if (exceeds_file(archive, size)) return fail(qiv_error::malformed_archive);
  const std::optional<Bytes> bytes = read_member_data(archive, size);
  if (!bytes) return false;
  util::ByteReader in{*bytes};
  // Held in 64 bits, so that multiplying even the largest 32-bit count by the word size cannot
  // wrap.
  const uint64_t count = in.u32_big_endian();
  util::ByteReader positions = in.take(count * archive_map_word_size);
  // Must come before the vector is made: the count is the file's own claim, and only now is it
  // known to fit in the bytes that were read.
  if (!in.ok()) return fail(qiv_error::malformed_archive);

  std::vector<archive_symbol> symbols(count);
  for (archive_symbol& symbol : symbols) {
    symbol = {util::text_before_nul(in.rest()), positions.u32_big_endian()};
    // One more than the name, for its NUL. The minimum keeps a last name without a NUL from
    // skipping past the end.
    in.skip(std::min(symbol.name.size() + 1, in.remaining()));
  }
  skip_second_map(archive);
  return install_map(archive, std::move(symbols));
}

bool archive_read_bsd_armap(qiv_file& archive, qiv_size size) {
  if (size < 2 * archive_map_word_size) return fail(qiv_error::malformed_archive);
  const std::optional<Bytes> bytes = read_member_data(archive, size);
  if (!bytes) return false;
  const auto word = [&](util::ByteReader& from) {
    return archive.target->header_byteorder == qiv_endian::little ? from.u32()
                                                                  : from.u32_big_endian();
  };
  util::ByteReader in{*bytes};
  util::ByteReader entries = in.take(word(in));
  // The stated size of the names is passed over. They are taken to run to the end of the map, and
  // the offsets are checked against that.
  in.skip(archive_map_word_size);
  // So it is with a map of the other byte order.
  if (!in.ok() || entries.size() % archive_bsd_map_entry_size != 0) {
    return fail(qiv_error::wrong_format);
  }

  const Bytes names = in.rest();
  std::vector<archive_symbol> symbols(entries.size() / archive_bsd_map_entry_size);
  for (archive_symbol& symbol : symbols) {
    const uint32_t name_offset = word(entries);
    if (name_offset >= names.size()) return fail(qiv_error::malformed_archive);
    // The offset was read above, so this takes the second word of the entry; each turn uses up
    // exactly one pair.
    symbol = {util::text_before_nul(names.subspan(name_offset)), word(entries)};
  }
  return install_map(archive, std::move(symbols));
}

}  // namespace

bool qiv_slurp_armap(qiv_file& archive) {
  archive.has_archive_map = false;
  const std::optional<std::string> field = archive_peek_name(archive, qiv_tell(archive));
  if (!field) return false;
  // Has to precede the next test, which would take this name for an ordinary member and report
  // success without a map.
  if (*field == wide_map_name) return fail(qiv_error::wrong_format);
  if (!may_be_map(*field)) return true;

  const std::optional<archive_member_data> map = _qiv_generic_read_ar_hdr_mag(archive);
  if (!map) return false;
  if (*field == ar_coff_map_name) return read_coff_map(archive, map->parsed_size);
  // A name stored behind the header is known only now. If it is not the map's, the archive simply
  // has none, which is success with `has_archive_map` still false.
  return !map->name.starts_with(ar_bsd_map_name) ||
         archive_read_bsd_armap(archive, map->parsed_size);
}

}  // namespace qiv
