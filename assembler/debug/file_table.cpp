// Slots are stored sparsely, since ".file" may name any number, and both tables have an index by
// name in which, as on the target, letter case and the kind of slash do not matter.

#include "assembler/debug/file_table.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "assembler/debug/debug_prefix_map.h"
#include "assembler/messages/messages.h"
#include "assembler/settings.h"
#include "utility-library/file_names.h"

namespace kel {

namespace {

// A name within a directory, or with directory 0 the name of a directory.
struct name_key {
  std::string_view name;
  uint32_t directory = 0;

  bool operator==(const name_key& other) const {
    return directory == other.directory && util::file_name_equal(name, other.name);
  }
};

struct name_key_hash {
  // Names that differ only in letter case or slashes are equal keys and must hash alike, so the
  // name goes through `file_name_hash` and not through a hash of its raw bytes.
  size_t operator()(const name_key& key) const {
    return size_t{key.directory} << 32 | util::file_name_hash(key.name);
  }
};

using name_index = std::unordered_map<name_key, uint32_t, name_key_hash>;

// The tables hold views, not copies, so every name must outlive them. `directories` gives the name
// for a number and `directory_index` the number for a name; `set_directory` keeps the two in step.
struct {
  std::map<uint32_t, file_slot> slots;
  std::vector<std::string_view> directories;
  name_index directory_index;
  // Holding anything at all is also the sign, for `file_table_declare`, that automatic numbers
  // have been given.
  name_index automatic_slots;
  const char* last_path = nullptr;
  uint32_t last_slot = 0;
  // Each ".loc" names a file, mostly the one before; a slot stays where it is until the table is
  // emptied.
  uint32_t last_found_number = 0;
  const file_slot* last_found = nullptr;
} table;

struct path_parts {
  std::string_view directory;  // with its separator
  std::string_view name;
};

// A directory part no longer than "c:/" stays with the name.
path_parts split_path(std::string_view path) {
  constexpr size_t longest_root = 3;
  const size_t start = path.size() - util::base_name(path).size();
  // "src/a.c" has four characters before its name and becomes "src/" and "a.c". "c:/a.c" has three
  // and stays whole, with no directory.
  if (start <= longest_root) return {{}, path};
  return {path.substr(0, start), path.substr(start)};
}

std::string_view without_last_separator(std::string_view directory) {
  if (!directory.empty() && util::is_directory_separator(directory.back())) {
    directory.remove_suffix(1);
  }
  return directory;
}

std::string_view directory_at(uint32_t index) {
  // The table may still be empty when directory 0 is asked for, so an index past its end counts as
  // a directory without a name.
  return index < table.directories.size() ? table.directories[index] : std::string_view{};
}

void set_directory(uint32_t index, std::string_view directory) {
  // Entries skipped by the growth stay empty. In particular, entry 0 is empty when the first
  // directory gets number 1.
  if (table.directories.size() <= index) table.directories.resize(index + 1);
  table.directories[index] = directory;
  // If the name already had another number, later lookups find this one. Slots with the older
  // number stay valid, since its entry in `directories` is kept.
  table.directory_index[{directory}] = index;
}

uint32_t dir_table_lookup_or_add(std::string_view directory, bool may_use_zero) {
  directory = without_last_separator(directory);
  // No directory means the compilation directory, which is number 0.
  if (directory.empty()) return 0;
  const auto known = table.directory_index.find({directory});
  if (known != table.directory_index.end()) return known->second;

  // Counting starts at 1 even in an empty table, which keeps 0 for the compilation directory.
  const auto next_free = static_cast<uint32_t>(std::max<size_t>(table.directories.size(), 1));
  // Only a caller that allows it can name directory 0, and only while that has no name yet.
  // `file_table_declare` allows it for file 0.
  const uint32_t index = may_use_zero && directory_at(0).empty() ? 0 : next_free;
  set_directory(index, directory);
  return index;
}

void file_table_assign_slot(uint32_t number, const file_slot& slot) { table.slots[number] = slot; }

bool is_path_of(std::string_view path, std::string_view directory, std::string_view name) {
  // The length test comes first because the separator is read at `path[directory.size()]`. For
  // "src/a.c" with "src" and "a.c", 7 exceeds 3, the character at 3 is a slash and the rest equals
  // the name.
  return path.size() > directory.size() &&
         util::file_name_compare_n(path, directory, directory.size()) == 0 &&
         util::is_directory_separator(path[directory.size()]) &&
         util::file_name_equal(path.substr(directory.size() + 1), name);
}

// Whether a second ".file" for the slot names the same file. If so, a slot that had no directory
// learns it.
bool merge_description(const file_slot& slot, const file_description& file) {
  // A digest is compared only if this ".file" gives one; leaving it out is no conflict.
  if (file.md5 && *file.md5 != slot.md5) return false;
  const std::string_view known = without_last_separator(directory_at(slot.directory));
  // Without a separate directory the name may be a full path, so it is compared with the slot's
  // directory and name together. In directory 0 the bare name will do as well.
  if (!file.directory && !known.empty()) {
    return is_path_of(file.name, known, slot.name) ||
           (slot.directory == 0 && util::file_name_equal(file.name, slot.name));
  }

  const path_parts parts =
      file.directory ? path_parts{*file.directory, file.name} : split_path(file.name);
  if (!util::file_name_equal(parts.name, slot.name)) return false;
  if (!known.empty()) return util::file_name_equal(known, without_last_separator(parts.directory));
  if (!parts.directory.empty()) set_directory(slot.directory, parts.directory);
  return true;
}

void report_conflict(uint32_t number, const file_slot& slot, const file_description& file) {
  const std::string_view known = directory_at(slot.directory);
  kel_error("file table slot %u is already occupied by a different file (%s%s%s vs %s%s%s)", number,
            known, known.empty() ? "" : "/", slot.name, file.directory.value_or(""),
            file.directory ? "/" : "", file.name);
}

}  // namespace

bool file_table_declare(uint32_t number, const file_description& file) {
  // Numbers chosen by the source replace the automatic ones entirely, because both count in the
  // same slots. The directories are kept.
  if (!table.automatic_slots.empty()) {
    table.automatic_slots.clear();
    table.slots.clear();
    // Both shortcuts must go with the slots: `last_path` would yield a number that no longer has a
    // file, and `last_found` would point to a destroyed slot.
    table.last_path = nullptr;
    table.last_found = nullptr;
  }

  if (const file_slot* slot = file_table_find(number)) {
    if (merge_description(*slot, file)) return true;
    report_conflict(number, *slot, file);
    return false;
  }

  const path_parts parts =
      file.directory ? path_parts{*file.directory, file.name} : split_path(file.name);
  const uint32_t directory = dir_table_lookup_or_add(parts.directory, number == 0);
  file_table_assign_slot(number, {parts.name, directory, file.md5.value_or(md5_digest{})});
  return true;
}

uint32_t file_table_automatic_slot(const char* path) {
  // Pointers are compared, not text, which makes the usual case of a repeated path cheap. Equal
  // text at another address takes the longer way and finds the same number.
  if (path == table.last_path) return table.last_slot;

  const path_parts parts = split_path(path);
  const uint32_t directory = dir_table_lookup_or_add(parts.directory, false);
  // Automatic numbers start at 1 and have no gaps, so with two files known the next gets 3. If the
  // file is known already, `try_emplace` ignores this number and returns the old entry.
  const auto next_free = static_cast<uint32_t>(table.automatic_slots.size() + 1);
  const auto [entry, is_new] =
      table.automatic_slots.try_emplace({parts.name, directory}, next_free);
  if (is_new) file_table_assign_slot(next_free, {parts.name, directory});

  table.last_path = path;
  table.last_slot = entry->second;
  return entry->second;
}

const file_slot* file_table_find(uint32_t number) {
  // The pointer shows whether anything is remembered; the number alone cannot, since it starts at
  // 0, which is a valid file number. A failed search leaves the remembered slot in place.
  if (table.last_found != nullptr && table.last_found_number == number) return table.last_found;
  const auto found = table.slots.find(number);
  if (found == table.slots.end()) return nullptr;
  table.last_found_number = number;
  table.last_found = &found->second;
  return table.last_found;
}

const file_slot* file_table_primary_slot() {
  // File 0 is considered only from version 5 on. If the source has not declared it, file 1 stands
  // in, as in older versions.
  const file_slot* zero = settings.dwarf_version >= dwarf_version_5 ? file_table_find(0) : nullptr;
  return zero != nullptr ? zero : file_table_find(1);
}

const std::map<uint32_t, file_slot>& file_table_slots() { return table.slots; }

std::span<const std::string_view> directory_table() { return table.directories; }

std::string mapped_current_directory() {
  return debug_prefix_map_apply(util::current_directory().value_or(""));
}

std::string join_path(std::string_view directory, std::string_view name) {
  // A directory with a drive letter gets a backslash: "c:/src" and "a.c" give "c:/src\a.c", while
  // "/src" gives "/src/a.c".
  const bool has_drive = directory.size() > 1 && directory[1] == ':';
  return util::format("%s%c%s", directory, has_drive ? '\\' : '/', name);
}

}  // namespace kel
