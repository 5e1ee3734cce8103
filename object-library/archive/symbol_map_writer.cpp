// Writes a symbol map. It comes before the members that it points at, so their positions are worked
// out from their sizes.

#include <unistd.h>

#include <ctime>
#include <limits>
#include <utility>

#include "object-library/archive/archive.h"
#include "object-library/archive/archive_writer.h"
#include "object-library/archive/symbol_map.h"
#include "object-library/core/recognition.h"
#include "object-library/formats/coff/link/input_symbols.h"
#include "object-library/io/file_io.h"
#include "object-library/link/symbol_resolution.h"
#include "utility-library/byte_writer.h"

namespace qiv {
namespace {

using map_entries = std::span<const archive_map_entry>;

// A BSD map is dated this far ahead, so that the rest of the archive can be written meanwhile.
constexpr int64_t bsd_map_lead_seconds = 60;

// The map is the first member, so its header follows the magic directly: 8 bytes of magic and a
// 16-byte name put the date at byte 24.
constexpr qiv_file_offset armap_date_position = ar_magic.size() + offsetof(ar_member_header, date);

// Shared by all archives in the process and never set again once cleared, so the missing plugin is
// reported a single time however many members need it.
bool archive_plugin_error_pending = true;

void report_missing_plugin_once(const qiv_file& member) {
  if (std::exchange(archive_plugin_error_pending, false)) report_missing_plugin(member);
}

// A COFF weak definition lies in no section itself, but its alternate does.
bool belongs_in_map(qiv_symbol& symbol) {
  constexpr qiv_symbol_flags visible = QIV_SYMBOL_GLOBAL | QIV_SYMBOL_WEAK | QIV_SYMBOL_INDIRECT |
                                       QIV_SYMBOL_UNIQUE | QIV_SYMBOL_EMX_LOWER_E;
  // Undefined symbols are settled first, because a weak reference also carries a flag from the
  // list above and would otherwise be indexed as a definition.
  if (qiv_is_undefined(symbol.section)) return coff_weak_external_has_definition(symbol);
  return symbol.flags.has(visible) || qiv_is_common(symbol.section);
}

// `strings_size` counts each name with its NUL, and so is also the offset of the next name. After
// "foo" and "ba" the offsets are 0 and 4, and the size is 7.
struct map_contents {
  std::vector<archive_map_entry> entries;
  uint64_t strings_size = 0;
};

// Appends the member's symbols in one run. `member_positions` relies on this: entries must be
// grouped by member, in the order of the archive. A member that needs the plugin is reported but
// still indexed.
bool gather_symbols(qiv_file& member, map_contents& map) {
  if (member.plugin_slim_object) report_missing_plugin_once(member);
  const std::optional<std::vector<qiv_symbol*>> symbols = qiv_read_symbols(member);
  if (!symbols) return false;
  for (qiv_symbol* symbol : *symbols) {
    if (!belongs_in_map(*symbol)) continue;
    if (is_slim_object_marker(symbol->name)) report_missing_plugin_once(member);
    map.entries.push_back(
        {std::string{symbol->name}, &member, static_cast<qiv_size>(map.strings_size)});
    map.strings_size += symbol->name.size() + 1;
    // Tested after each name, so the offset given to the next entry is always below the limit.
    if (map.strings_size >= qiv_allocation_limit) return fail(qiv_error::no_memory);
  }
  // The entries hold copies of the names, so they do not depend on what the member had cached.
  return member.target->_free_cached_info(member);
}

// For each entry, where its member's header is going to stand.
std::optional<std::vector<uint32_t>> member_positions(const qiv_file& archive, map_entries entries,
                                                      uint64_t map_size, qiv_size long_names_size) {
  std::vector<uint32_t> positions;
  // The first ordinary member stands behind the magic, the map with its header, and the long
  // names, whose size already includes their header. With a map of 20 bytes and no long names that
  // is 8 + 60 + 20 = 88.
  qiv_file_offset position = ar_magic.size() + ar_header_size + map_size + long_names_size;
  for (const qiv_file& member : archive_members(archive)) {
    while (positions.size() < entries.size() && entries[positions.size()].member == &member) {
      // Only members with entries are tested, so one that defines nothing may lie beyond the reach
      // of 32 bits.
      if (position > std::numeric_limits<uint32_t>::max()) return fail(qiv_error::file_truncated);
      positions.push_back(position);
    }
    const archive_member_data& data = *archive_member_data_of(member);
    position += ar_header_size + data.extra_size;
    // A thin archive holds no contents, so there only the header and the extra bytes count.
    // Otherwise a member at 88 with 13 bytes of data and nothing extra ends at 161, and the next
    // stands at 162.
    if (!archive.thin_archive) position = ar_round_to_even(position + data.parsed_size);
  }
  // Entries that are out of order, or whose member is not in the archive, are never matched in the
  // single pass and leave the count short.
  if (positions.size() != entries.size()) return fail(qiv_error::invalid_operation);
  return positions;
}

// A map while it is being made. The byte that pads its data is zero from the start.
struct map_member {
  ar_member_header header;
  qiv_buffer data;
  // Parallel to the entries: one position for each, in the same order.
  std::vector<uint32_t> positions;
};

std::optional<map_member> start_map(const qiv_file& archive, std::string_view name, uint64_t size,
                                    map_entries entries, qiv_size long_names_size) {
  // Rounded before anything uses it, so that the header, the members' positions and the buffer all
  // agree on the padded size.
  size = ar_round_to_even(size);
  const std::optional<ar_member_header> header = archive_make_header(name, size);
  if (!header) return std::nullopt;
  auto positions = member_positions(archive, entries, size, long_names_size);
  if (!positions) return std::nullopt;
  std::optional<qiv_buffer> data = qiv_buffer::create(size);
  if (!data) return std::nullopt;
  return map_member{*header, std::move(*data), std::move(*positions)};
}

bool finish_map(qiv_file& archive, const map_member& map, util::ByteWriter& out,
                map_entries entries) {
  // The names go out in the order of the entries. The offsets of a BSD map and the pairing by
  // order in a COFF map both depend on it.
  for (const archive_map_entry& entry : entries) out.c_string(entry.name);
  // Fails when the names need more room than `strings_size` promised. Nothing of the map has
  // reached the archive by then.
  if (!out.ok()) return fail(qiv_error::invalid_operation);
  return archive_write_header(archive, map.header) && qiv_write_all(archive, map.data.bytes());
}

// The date is also kept in the archive's data, where `_qiv_archive_bsd_update_armap_timestamp`
// compares it with the finished file. It starts from the file's own time, the one compared later,
// and stays 0 if that cannot be had.
void stamp_bsd_map(qiv_file& archive, ar_member_header& header) {
  int64_t& date = archive_data_of(archive).armap_timestamp;
  date = 0;
  if (archive.flags.has(QIV_FILE_DETERMINISTIC)) return archive_stamp_header(header, date, 0, 0);
  struct stat status {};
  if (stat(archive.name.c_str(), &status) == 0) date = status.st_mtime + bsd_map_lead_seconds;
  archive_stamp_header(header, date, getuid(), getgid());
}

}  // namespace

bool _qiv_compute_and_write_armap(qiv_file& archive, qiv_size long_names_length) {
  // Old maps at the head of the list are unlinked, or they would be counted as members beside the
  // new one.
  while (archive.first_member != nullptr && archive.first_member->name == ar_bsd_map_name) {
    archive.first_member = archive.first_member->next_member;
  }
  map_contents map;
  for (qiv_file& member : archive_members(archive)) {
    // Members that are not objects, or have no symbols, add no entries, but their sizes still
    // count towards the positions of those behind them.
    if (qiv_check_format(member, qiv_format::object) && member.flags.has(QIV_FILE_HAS_SYMBOLS) &&
        !gather_symbols(member, map)) {
      return false;
    }
  }
  // Without long names there is no such member, and so no header to count. With 13 bytes of them
  // it takes 60 + 13, rounded to 74.
  const qiv_size long_names_size =
      long_names_length == 0 ? 0 : ar_round_to_even(ar_header_size + long_names_length);
  return archive.target->_write_armap(archive, long_names_size, map.entries, map.strings_size);
}

bool _qiv_coff_write_armap(qiv_file& archive, qiv_size long_names_size, map_entries entries,
                           qiv_size strings_size) {
  // One word for the count and one for each position. Two symbols with 7 bytes of names make 12 +
  // 7 = 19, which `start_map` pads to 20.
  const uint64_t size = archive_map_word_size * (entries.size() + 1) + strings_size;
  std::optional<map_member> map =
      start_map(archive, ar_coff_map_name, size, entries, long_names_size);
  if (!map) return false;
  const int64_t date = archive.flags.has(QIV_FILE_DETERMINISTIC) ? 0 : std::time(nullptr);
  archive_stamp_header(map->header, date, 0, 0);
  archive_space_pad(map->header.mode, "0");

  util::ByteWriter out{map->data.bytes()};
  out.u32_big_endian(entries.size());
  for (const uint32_t position : map->positions) out.u32_big_endian(position);
  return finish_map(archive, *map, out, entries);
}

bool _qiv_bsd_write_armap(qiv_file& archive, qiv_size long_names_size, map_entries entries,
                          qiv_size strings_size) {
  const uint64_t entries_size = archive_bsd_map_entry_size * entries.size();
  // Two words hold the sizes. Two symbols with 7 bytes of names make 8 + 16 + 7 = 31, padded to
  // 32.
  const uint64_t size = 2 * archive_map_word_size + entries_size + strings_size;
  std::optional<map_member> map =
      start_map(archive, ar_bsd_map_name, size, entries, long_names_size);
  if (!map) return false;
  stamp_bsd_map(archive, map->header);

  util::ByteWriter out{map->data.bytes()};
  const auto word = [&](uint32_t value) {
    archive.target->header_byteorder == qiv_endian::little ? out.u32(value)
                                                           : out.u32_big_endian(value);
  };
  word(entries_size);
  for (size_t i = 0; i < entries.size(); ++i) {
    word(entries[i].name_offset);
    word(map->positions[i]);
  }
  // Everything before the names is a multiple of 8, so the map is odd only when the names are.
  // Rounding their size, here 7 to 8, makes it cover the padding byte.
  word(ar_round_to_even(strings_size));
  return finish_map(archive, *map, out, entries);
}

bool _qiv_archive_bsd_update_armap_timestamp(qiv_file& archive) {
  if (archive.flags.has(QIV_FILE_DETERMINISTIC)) return true;
  struct stat status {};
  // Flushed first, so that the time that is read includes writes still held in a buffer. Failures
  // are reported but give true, as there is nothing to repeat.
  if (!qiv_flush(archive) || !qiv_stat(archive, status)) {
    qiv_perror("Reading archive file mod timestamp");
    return true;
  }
  int64_t& date = archive_data_of(archive).armap_timestamp;
  if (status.st_mtime <= date) return true;

  // Writing the date changes the file's time again, and the lead keeps the map ahead of that. A
  // file of time 1000 with a map dated 990 gets 1060.
  date = status.st_mtime + bsd_map_lead_seconds;
  decltype(ar_member_header::date) field;
  archive_space_pad(field, util::format("%lld", date));
  if (!qiv_write_at(archive, armap_date_position, util::as_bytes(ar_field_text(field)))) {
    qiv_perror("Writing updated armap timestamp");
    return true;
  }
  // The archive has just been written to, so a caller can call again to see whether the new date
  // holds.
  return false;
}

}  // namespace qiv
