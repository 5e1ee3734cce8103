/*
 * Turns the stabs of each input into notes first, and into output bytes at the end.
 * _qiv_link_section_stabs adds a section's strings to a shared table and records a new string
 * index or a deletion for each entry. _qiv_discard_section_stabs may then delete more,
 * _qiv_write_section_stabs applies the notes, and _qiv_write_stab_strings puts out the table. The
 * inputs share the string table and the set of headers seen, so the order in which they are merged
 * decides which copy of a header is kept. Notes refer to entries by their index in the input,
 * whatever has been deleted.
 */
#include "object-library/link/stab_merge.h"

#include <algorithm>

#include "object-library/core/file.h"
#include "object-library/debug/stab_constants.h"
#include "object-library/io/file_io.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

struct stab_entry {
  uint32_t string_index;
  uint8_t type;
  uint8_t other;
  uint16_t description;
  uint32_t value;
};

stab_entry read_entry(Bytes contents, size_t index) {
  util::ByteReader in = util::ByteReader{contents}.at(index * stab_entry_size);
  // Braces evaluate their items from left to right, so the fields are read in the order in which
  // they lie in the entry. The arguments of an ordinary call would give no such promise.
  return {in.u32(), in.u8(), in.u8(), in.u16(), in.u32()};
}

// Must put the fields out in the order in which read_entry takes them.
void write_entry(util::ByteWriter& out, const stab_entry& entry) {
  out.u32(entry.string_index);
  out.u8(entry.type);
  out.u8(entry.other);
  out.u16(entry.description);
  out.u32(entry.value);
}

bool holds_linked_stabs(const qiv_section& stabs) {
  return stabs.size != 0 && stabs.size % stab_entry_size == 0 &&
         !qiv_is_absolute(stabs.output_section);
}

// The section leaves the output, but garbage collection must not take it for unused.
void leave_out(qiv_section& section) { section.flags |= QIV_SECTION_EXCLUDE | QIV_SECTION_KEEP; }

// Starts from raw_size and rebuilds the skips, so it can run again after more entries are deleted.
// With four 12-byte entries of which the second and third are deleted, the skips are 0, 0, 12 and
// 24, and the size goes from 48 to 24.
void shrink_to_kept_entries(qiv_section& stabs, stab_section_record& record) {
  qiv_size skipped = 0;
  record.cumulative_skips.clear();
  for (const qiv_size string_index : record.string_indexes) {
    record.cumulative_skips.push_back(skipped);
    if (string_index == stab_deleted) skipped += stab_entry_size;
  }
  if (skipped == 0) record.cumulative_skips = {};
  stabs.size = stabs.raw_size - skipped;
  if (stabs.size == 0) leave_out(stabs);
}

// The section is made last. Until string_section is set, the next call of _qiv_link_section_stabs
// counts as the first and starts again.
bool start_merging(qiv_file& file, stab_merge_state& state) {
  state.strings = _qiv_stringtab_init();
  if (!state.strings || !_qiv_stringtab_add(*state.strings, "", true, true) ||
      !qiv_hash_table_init(state.includes, qiv_hash_newfunc<>)) {
    return false;
  }
  state.string_section =
      qiv_make_section_anyway_with_flags(file, ".stabstr",
                                         QIV_SECTION_HAS_CONTENTS | QIV_SECTION_READONLY |
                                             QIV_SECTION_DEBUGGING | QIV_SECTION_LINKER_CREATED);
  return state.string_section != nullptr;
}

// Takes the notes on one section.
class SectionMerge {
 public:
  SectionMerge(stab_merge_state& state, stab_section_record& record, Bytes entries, Bytes strings)
      : state_(state), record_(record), entries_(entries), strings_(strings) {}

  // Finds each entry's string. A unit's strings start where those of the unit before it end.
  bool read(const qiv_section& section, qiv_size* string_offset) {
    // A header's value is the size of its unit's strings. With headers of 100 and 40, the first
    // unit's strings start at 0, the second's at 100, and the next unit would start at 140. The
    // caller's string_offset carries that last number to the next section that shares the strings.
    uint64_t unit_base = 0;
    uint64_t next_unit_base = string_offset != nullptr ? *string_offset : 0;
    for (size_t i = 0; i < entries_.size() / stab_entry_size; ++i) {
      const stab_entry entry = read_entry(entries_, i);
      if (entry.type == N_UNDF) {
        unit_base = std::exchange(next_unit_base, next_unit_base + entry.value);
        if (string_offset != nullptr) *string_offset = next_unit_base;
      }
      // The base has already moved on for a header, so its own string index counts from the start
      // of its own unit.
      const uint64_t position = unit_base + entry.string_index;
      // A header that will be dropped never has its string read, so its index is not checked. For
      // the other entries the check keeps text() within the strings.
      const bool is_used = entry.type != N_UNDF || is_kept_header(i);
      if (is_used && position >= strings_.size()) {
        _qiv_error_handler("%pB(%pA+%#lx): stabs entry has invalid string index", *section.owner,
                           section, i * stab_entry_size);
        return fail(qiv_error::bad_value);
      }
      stabs_.push_back({entry.type, static_cast<qiv_size>(position)});
    }
    return true;
  }

  // Must be called before read() and merge(), since both ask whether the first entry is a header
  // that stays.
  void keep_header() { keeps_header_ = true; }

  // Goes through the entries in order, so the exclusions are recorded by rising index, which
  // _qiv_write_section_stabs relies on. Zero stands for an entry not yet dealt with, because
  // merge_include may mark entries further on as deleted before the loop reaches them.
  bool merge() {
    pair_brackets();
    record_.string_indexes.assign(stabs_.size(), 0);
    for (size_t i = 0; i < stabs_.size(); ++i) {
      qiv_size& new_index = record_.string_indexes[i];
      if (stabs_[i].type == N_UNDF && !is_kept_header(i)) new_index = stab_deleted;
      // A deleted entry adds no string to the shared table, and a deleted N_BINCL is not looked up
      // as a header.
      if (new_index == stab_deleted) continue;
      const std::optional<qiv_size> added =
          _qiv_stringtab_add(*state_.strings, text(i), true, true);
      if (!added) return false;
      new_index = *added;
      if (stabs_[i].type == N_BINCL && !merge_include(i)) return false;
    }
    return true;
  }

 private:
  struct stab {
    uint8_t type;
    qiv_size string_position;
    uint32_t group_end = 0;  // of an N_BINCL: the entry behind its N_EINCL, or behind its unit
  };

  // True for the first entry of the first section merged, which matters if that entry is an
  // N_UNDF.
  bool is_kept_header(size_t index) const { return keeps_header_ && index == 0; }

  std::string_view text(size_t index) const {
    return util::text_before_nul(strings_.subspan(stabs_[index].string_position));
  }

  // Matches brackets with a stack. N_BINCL at 1 and 3 with N_EINCL at 5 and 8 gives the inner
  // group the end 6 and the outer one 9. A stray N_EINCL is ignored, and a group left open ends at
  // the next header or at the end of the section.
  void pair_brackets() {
    std::vector<size_t> open;
    const auto close_innermost = [&](size_t end) {
      stabs_[open.back()].group_end = end;
      open.pop_back();
    };
    for (size_t i = 0; i < stabs_.size(); ++i) {
      if (stabs_[i].type == N_BINCL) open.push_back(i);
      if (stabs_[i].type == N_EINCL && !open.empty()) close_innermost(i + 1);
      while (stabs_[i].type == N_UNDF && !open.empty()) close_innermost(i);
    }
    while (!open.empty()) close_innermost(stabs_.size());
  }

  // Appends what the header file says by itself, leaving out the files that it includes.
  bool append_own_text(size_t start, qiv_buffer& key) const {
    bool fits = true;
    const auto append = [&](std::string_view piece) {
      fits = fits && key.append(util::as_bytes(piece));
    };
    for (size_t i = start + 1; fits && i < stabs_[start].group_end;) {
      const uint8_t type = stabs_[i].type;
      if (type != N_BINCL && type != N_EINCL && type != N_EXCL) {
        stab_visit_significant_text(text(i), append);
      }
      // The end of a group lies behind its start, so the walk moves forward even over a nested
      // group.
      i = type == N_BINCL ? stabs_[i].group_end : i + 1;
    }
    return fits;
  }

  // Two header files count as the same when both name and own text agree. The checksum is only a
  // label for debuggers to match on; the comparison itself uses the whole key.
  bool merge_include(size_t start) {
    // The key is the file's name, a NUL, and its text.
    qiv_buffer key;
    if (!key.append(util::as_bytes(text(start))) || !key.resize(key.size() + 1)) return false;
    const size_t text_start = key.size();
    if (!append_own_text(start, key)) return false;
    uint32_t checksum = 0;
    // Bytes are added as signed numbers, modulo 2^32: the bytes 0x61 and 0xff give 97 - 1 = 96.
    // The name is left out of the sum.
    for (const uint8_t byte : key.bytes().subspan(text_start))
      checksum += static_cast<int8_t>(byte);

    // The lookup returns an entry whether or not the key was known, so a count that has not grown
    // is what shows a repeat. The key is copied because its buffer ends with this call.
    const uint32_t known_before = state_.includes.entry_count;
    if (qiv_hash_lookup(state_.includes, util::as_text(key.bytes()), qiv_lookup::create_copy) ==
        nullptr) {
      return false;
    }
    const bool is_repeated = state_.includes.entry_count == known_before;
    // The first copy is noted as well, so that its N_BINCL gets the same checksum as the N_EXCL
    // entries that refer to it.
    record_.exclusions.push_back(
        {static_cast<uint32_t>(start), checksum, is_repeated ? N_EXCL : N_BINCL});
    for (size_t i = start + 1; is_repeated && i < stabs_[start].group_end; ++i) {
      if (stabs_[i].type != N_EXCL) record_.string_indexes[i] = stab_deleted;
    }
    return true;
  }

  stab_merge_state& state_;
  stab_section_record& record_;
  Bytes entries_;
  Bytes strings_;
  std::vector<stab> stabs_;
  bool keeps_header_ = false;
};

// Follows the entries in and out of functions, and tells which of them go.
class DroppedEntries {
 public:
  explicit DroppedEntries(util::FunctionRef<bool(qiv_size)> is_deleted) : is_deleted_(is_deleted) {}

  // Must be called in input order, because the answer depends on the function that is open.
  bool includes(const stab_entry& entry, size_t index) {
    const auto value_is_deleted = [&] {
      return is_deleted_(index * stab_entry_size + stab_value_offset);
    };
    if (entry.type == N_FUN) {
      // An N_FUN without a string closes a function. It goes with a dropped function, and also
      // when no function was open.
      const bool is_end = entry.string_index == 0;
      if (is_end) return std::exchange(place_, place::outside) != place::kept_function;
      place_ = value_is_deleted() ? place::dropped_function : place::kept_function;
    }
    // Inside a function all entries share its fate, and static variables are asked about
    // separately only outside.
    if (place_ != place::outside) return place_ == place::dropped_function;
    return (entry.type == N_STSYM || entry.type == N_LCSYM) && value_is_deleted();
  }

 private:
  enum class place { outside, kept_function, dropped_function };

  util::FunctionRef<bool(qiv_size)> is_deleted_;
  place place_ = place::outside;
};

}  // namespace

void stab_visit_significant_text(std::string_view text,
                                 util::FunctionRef<void(std::string_view)> visit) {
  while (!text.empty()) {
    // Each piece runs up to and including a '(', and the digits behind it are skipped. "x:t(12,3)"
    // gives "x:t(" and ",3)", the same as "x:t(7,3)" does. Without a '(' the piece is the whole
    // rest.
    const size_t length = std::min(text.find('('), text.size() - 1) + 1;
    visit(text.substr(0, length));
    text.remove_prefix(length);
    while (!text.empty() && util::is_digit(text.front())) text.remove_prefix(1);
  }
}

std::optional<stab_section_record*> _qiv_link_section_stabs(qiv_file& file, stab_merge_state& state,
                                                            qiv_section& stabs,
                                                            qiv_section& strings,
                                                            qiv_size* string_offset) {
  if (!holds_linked_stabs(stabs) || strings.size == 0 || strings.flags.has(QIV_SECTION_RELOC) ||
      qiv_is_absolute(strings.output_section)) {
    return nullptr;
  }
  const bool is_first = state.string_section == nullptr;
  if (is_first && !start_merging(file, state)) return std::nullopt;
  // Keeps the input's size, since shrinking changes size while the notes still cover all entries.
  stabs.raw_size = stabs.size;
  const std::optional<qiv_buffer> entries = qiv_malloc_and_get_section(file, stabs);
  if (!entries) return std::nullopt;
  const std::optional<qiv_buffer> texts = qiv_malloc_and_get_section(file, strings);
  if (!texts) return std::nullopt;
  auto* record = qiv_new<stab_section_record>(file);
  if (record == nullptr) return std::nullopt;

  SectionMerge merge{state, *record, entries->bytes(), texts->bytes()};
  if (is_first) merge.keep_header();
  if (!merge.read(stabs, string_offset) || !merge.merge()) return std::nullopt;
  shrink_to_kept_entries(stabs, *record);
  leave_out(strings);
  // Brought up to date after each section, so that the layout reserves room for the strings
  // gathered so far.
  state.string_section->size = _qiv_stringtab_size(*state.strings);
  return record;
}

bool _qiv_discard_section_stabs(qiv_file& file, qiv_section& stabs, stab_section_record* record,
                                util::FunctionRef<bool(qiv_size offset)> is_deleted) {
  if (!holds_linked_stabs(stabs) || record == nullptr) return false;
  const std::optional<qiv_buffer> entries = qiv_malloc_and_get_section(file, stabs);
  if (!entries) return false;
  DroppedEntries dropped{is_deleted};
  for (size_t i = 0; i < record->string_indexes.size(); ++i) {
    qiv_size& new_index = record->string_indexes[i];
    // Entries already deleted by merging are not shown to DroppedEntries, so they do not open or
    // close a function there.
    if (new_index != stab_deleted && dropped.includes(read_entry(entries->bytes(), i), i)) {
      new_index = stab_deleted;
    }
  }
  const qiv_size old_size = stabs.size;
  shrink_to_kept_entries(stabs, *record);
  return stabs.size != old_size;
}

bool _qiv_write_section_stabs(qiv_file& output, stab_merge_state& state, qiv_section& stabs,
                              const stab_section_record* record, MutableBytes contents) {
  qiv_section& home = *stabs.output_section;
  // With notes the buffer must hold the whole input, including the entries about to be dropped.
  if (contents.size() < (record != nullptr ? stabs.raw_size : stabs.size)) {
    return fail(qiv_error::bad_value);
  }
  if (record != nullptr) {
    util::ByteWriter out{contents};
    std::span<const stab_exclusion> exclusions = record->exclusions;
    for (size_t i = 0; i < record->string_indexes.size(); ++i) {
      // Reading and writing share the buffer. The writer has put out at most as many entries as
      // have been read, so it cannot overwrite one still to come.
      stab_entry entry = read_entry(contents, i);
      entry.string_index = record->string_indexes[i];
      // The note is used up even if its entry has since been deleted; otherwise it would block
      // those behind it.
      if (!exclusions.empty() && exclusions.front().index == i) {
        entry.type = exclusions.front().type;
        entry.value = exclusions.front().checksum;
        exclusions = exclusions.subspan(1);
      } else if (entry.type == N_UNDF) {
        // The one header that is left speaks for the whole output.
        entry.value = _qiv_stringtab_size(*state.strings);
        // Counts the entries of the whole output section without the header: 1200 bytes of 12-byte
        // entries give 99. The output section must have its final size by now.
        entry.description = home.size / stab_entry_size - 1;
      }
      if (entry.string_index != stab_deleted) write_entry(out, entry);
    }
    qiv_assert(out.position() == stabs.size);
  }
  return qiv_set_section_contents(output, home, contents.first(stabs.size), stabs.output_offset);
}

bool _qiv_write_stab_strings(qiv_file& output, stab_merge_state& state) {
  // Needs a string_section, so merging must have started.
  const qiv_section* home = state.string_section->output_section;
  if (home == nullptr || qiv_is_absolute(home)) return true;
  const qiv_size offset = state.string_section->output_offset;
  if (!qiv_assert(util::range_fits(offset, _qiv_stringtab_size(*state.strings), home->size))) {
    return fail(qiv_error::bad_value);
  }
  if (!qiv_seek(output, home->contents_pos + offset) ||
      !_qiv_stringtab_emit(output, *state.strings)) {
    return false;
  }
  state.strings.reset();
  qiv_hash_table_free(state.includes);
  return true;
}

qiv_size _qiv_stab_section_offset(const qiv_section& stabs, const stab_section_record* record,
                                  qiv_size offset) {
  if (record == nullptr) return offset;
  // An offset at or past the input's end has no entry to look up, so it keeps its distance from
  // the end: with sizes 48 and 24, offset 48 becomes 24.
  if (offset >= stabs.raw_size) return offset - stabs.raw_size + stabs.size;
  if (record->cumulative_skips.empty()) return offset;
  const size_t index = offset / stab_entry_size;
  if (record->string_indexes[index] == stab_deleted) return stab_deleted;
  // If one 12-byte entry before it was deleted, offset 32 becomes 20.
  return offset - record->cumulative_skips[index];
}

}  // namespace qiv
