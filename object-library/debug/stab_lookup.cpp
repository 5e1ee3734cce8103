// The stabs are indexed by function, or by source file where a file has no functions. A query finds
// its entry by address and walks the line stabs from there. It remembers where it stopped, so that
// queries in rising order never walk the same stabs twice.

#include "object-library/debug/stab_lookup.h"

#include <algorithm>
#include <set>

#include "object-library/core/file.h"
#include "object-library/core/relocation.h"
#include "object-library/debug/stab_constants.h"
#include "utility-library/byte_reader.h"
#include "utility-library/file_names.h"
#include "utility-library/strings.h"

namespace qiv {
namespace {

struct Stab {
  std::string_view text;  // empty when its offset lies outside the strings
  qiv_vma value;
  uint16_t description;
  uint8_t type;
};

struct IndexEntry {
  qiv_vma address;
  size_t stab;
  std::string_view directory;
  std::string_view file;
  std::string_view function;
};

// A place from which the stabs of an entry can be walked.
struct Cursor {
  const IndexEntry* entry = nullptr;
  size_t stab = 0;
  qiv_vma address = 0;
  std::string_view file;
};

}  // namespace

struct stab_line_cache {
  qiv_buffer strings;
  std::vector<Stab> stabs;
  std::vector<IndexEntry> index;  // by address
  Cursor last_line;
  std::set<std::string> paths;  // answers point into these
};

namespace {

std::optional<qiv_buffer> read_relocated(qiv_file& file, qiv_section& section,
                                         qiv_symbol_table symbols) {
  auto contents = qiv_malloc_and_get_section(file, section);
  const auto relocs = contents ? qiv_read_relocs(file, section, symbols) : std::nullopt;
  if (!relocs) return std::nullopt;
  for (const qiv_reloc* reloc : *relocs) {
    const reloc_howto* howto = reloc->howto;
    if (howto == nullptr) continue;
    const auto field = qiv_reloc_window{*contents}.field(reloc->address, sizeof(qiv_vma));
    const bool is_plain_word = howto->size_code == reloc_size_code::four_bytes &&
                               howto->bit_size == 32 && howto->right_shift == 0 &&
                               howto->bit_position == 0 && !howto->pc_relative &&
                               howto->destination_mask == UINT32_MAX;
    if (!field || !is_plain_word) {
      _qiv_error_handler("unsupported .stab relocation");
      return fail(qiv_error::invalid_operation);
    }
    apply_reloc(file, *field, *howto, reloc->addend + qiv_symbol_address(**reloc->symbol_pointer));
  }
  return contents;
}

// Each unit's string offsets count from the end of the strings of the units before it.
std::vector<Stab> decode_stabs(Bytes contents, Bytes strings) {
  std::vector<Stab> stabs;
  uint64_t unit_start = 0;
  uint64_t next_unit_start = 0;
  for (util::ByteReader in{contents}; in.remaining() >= stab_entry_size;) {
    Stab stab{};
    const uint32_t string_offset = in.u32();
    stab.type = in.u8();
    in.skip(1);
    stab.description = in.u16();
    stab.value = in.u32();
    if (stab.type == N_UNDF)
      unit_start = std::exchange(next_unit_start, next_unit_start + stab.value);
    if (stab.type == N_SO || stab.type == N_SOL || stab.type == N_FUN) {
      stab.text =
          util::text_before_nul(util::ByteReader{strings}.at(unit_start + string_offset).rest());
    }
    stabs.push_back(stab);
  }
  return stabs;
}

bool is_line(const Stab& stab) {
  return stab.type == N_SLINE || stab.type == N_DSLINE || stab.type == N_BSLINE;
}

// A source file gets an entry of its own when no function follows it, or when it has lines before
// its first function: the code in front of that is the file's too.
std::vector<IndexEntry> build_index(const std::vector<Stab>& stabs) {
  std::vector<IndexEntry> index;
  IndexEntry source{};
  std::string_view current_file;
  bool source_needs_entry = false;
  bool lines_before_function = false;
  for (size_t i = 0; i < stabs.size(); ++i) {
    const Stab& stab = stabs[i];
    if (stab.type == N_SO) {
      if (source_needs_entry) index.push_back(source);
      source = {.address = stab.value, .stab = i, .file = stab.text};
      source_needs_entry = !stab.text.empty();
      lines_before_function = false;
      if (source_needs_entry && i + 1 < stabs.size() && stabs[i + 1].type == N_SO) {
        source.directory = std::exchange(source.file, stabs[++i].text);
        source.stab = i;
      }
      current_file = source.file;
    } else if (stab.type == N_SOL) {
      current_file = stab.text;
    } else if (stab.type == N_FUN && !stab.text.empty()) {
      if (source_needs_entry && lines_before_function) index.push_back(source);
      index.push_back({stab.value, i, source.directory, current_file, stab.text});
      source_needs_entry = false;
    } else if (is_line(stab)) {
      lines_before_function = true;
    }
  }
  if (source_needs_entry) index.push_back(source);
  std::stable_sort(index.begin(), index.end(),
                   [](const IndexEntry& a, const IndexEntry& b) { return a.address < b.address; });
  return index;
}

// Tables that the file does not hold would read as zeros, however large their headers claim them to
// be, and zeros tell nothing: such a file has no stabs.
bool is_stored(const qiv_section* section) {
  return section != nullptr && section->size != 0 && section->flags.has(QIV_SECTION_HAS_CONTENTS);
}

// The cache of a file without stabs is empty.
stab_line_cache* read_stabs(qiv_file& file, qiv_symbol_table symbols) {
  qiv_section* stabs = qiv_get_section_by_name(file, ".stab");
  qiv_section* strings = qiv_get_section_by_name(file, ".stabstr");
  if (stabs == nullptr || strings == nullptr) {
    stabs = qiv_get_section_by_name(file, "$YOD_SYMBOLS$");
    strings = qiv_get_section_by_name(file, "$YOD_STRINGS$");
  }
  stab_line_cache cache;
  if (is_stored(stabs) && is_stored(strings)) {
    auto string_contents = qiv_malloc_and_get_section(file, *strings);
    const auto stab_contents =
        string_contents ? read_relocated(file, *stabs, symbols) : std::nullopt;
    if (!stab_contents) return nullptr;
    cache.strings = std::move(*string_contents);
    cache.stabs = decode_stabs(*stab_contents, cache.strings);
    cache.index = build_index(cache.stabs);
  }
  return qiv_new<stab_line_cache>(file, std::move(cache));
}

// The first line of an entry is taken even when it lies a little beyond the address: the code in
// front of it is that line's too.
qiv_source_position walk_lines(stab_line_cache& cache, const Cursor start, qiv_vma address) {
  const IndexEntry& entry = *start.entry;
  const qiv_vma line_base = entry.function.empty() ? 0 : entry.address;
  qiv_source_position position{start.file, entry.function.substr(0, entry.function.find(':'))};
  bool took_line = false;
  bool met_boundary = false;
  for (size_t i = start.stab; i < cache.stabs.size(); ++i) {
    const Stab& stab = cache.stabs[i];
    if (is_line(stab)) {
      const qiv_vma line_address = line_base + stab.value;
      if (took_line && line_address > address) break;
      took_line = true;
      position.line = stab.description;
      cache.last_line = {&entry, i, line_address, position.file_name};
      if (line_address > address) break;
    } else if (stab.type == N_SOL && stab.value <= address) {
      position.file_name = stab.text;
      position.line = 0;
    } else if (stab.type == N_SO || stab.type == N_FUN) {
      const bool starts_entry = !stab.text.empty();
      if (took_line || starts_entry || std::exchange(met_boundary, true)) break;
    }
  }
  return position;
}

}  // namespace

stab_answer _qiv_stab_section_find_nearest_line(qiv_file& file, qiv_symbol_table symbols,
                                                const qiv_section& section, qiv_vma offset,
                                                stab_line_cache*& cache) {
  if (cache == nullptr) cache = read_stabs(file, symbols);
  if (cache == nullptr) return {.failed = true};

  const qiv_vma address = section.vma + offset;
  const auto after =
      std::partition_point(cache->index.begin(), cache->index.end(),
                           [&](const IndexEntry& entry) { return entry.address <= address; });
  if (after == cache->index.begin()) return {};
  const IndexEntry& entry = after[-1];

  const bool can_resume = cache->last_line.entry == &entry && cache->last_line.address <= address;
  const Cursor start =
      can_resume ? cache->last_line : Cursor{&entry, entry.stab + 1, 0, entry.file};
  qiv_source_position position = walk_lines(*cache, start, address);
  if (!position.file_name.empty() && !util::is_absolute_path(position.file_name)) {
    position.file_name =
        *cache->paths.insert(util::string_concat({entry.directory, position.file_name})).first;
  }
  return {.position = position};
}

}  // namespace qiv
