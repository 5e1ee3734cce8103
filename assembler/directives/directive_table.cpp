// All the tables are entered into one hash table at start-up. Nearly every directive name fits
// two words, so those names are also entered into an index keyed by their characters themselves:
// one multiplication picks the slot and one comparison checks it, where the hash table mixes,
// reduces by a prime and compares piece by piece. The index is derived from the table and gives the
// same answers, and the table's statistics count a search of it as the table's own search: each
// slot counts its finds, which are added to the statistics when they are printed.
// A caller that finds a directive again by itself counts that find in the slot.

#include "assembler/directives/directive_table.h"

#include <array>
#include <optional>

#include "assembler/debug_info_hooks.h"
#include "assembler/directives/standard_directives.h"
#include "assembler/format_hooks.h"
#include "assembler/input/cursor.h"
#include "assembler/messages/messages.h"
#include "assembler/name_table.h"
#include "assembler/name_words.h"
#include "assembler/settings.h"
#include "assembler/settings_count.h"
#include "assembler/shortcuts.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

struct by_directive_name {
  using element = const pseudo_op_entry;
  static uint32_t hash(const pseudo_op_entry& entry) { return hash(entry.name); }
  static uint32_t hash(std::string_view name) { return hash_by_words(name); }
  static bool equal(const pseudo_op_entry& entry, std::string_view name) {
    return equal_by_words(name, entry.name);
  }
};

constexpr size_t table_size = 2000;
constinit std::optional<util::hash_table<by_directive_name>> directive_hash;

// A name of at most two words is told apart from every other by its length, its first word if it
// is longer than one, and `last_word`.
constexpr size_t short_name_size = 2 * name_word_size;

struct short_name_key {
  uint64_t first_word = 0;
  uint64_t word = 0;
  size_t length = 0;

  bool operator==(const short_name_key&) const = default;
};

short_name_key key_of(std::string_view name) {
  const uint64_t first_word = name.size() > name_word_size ? word_at<uint64_t>(name, 0) : 0;
  return {first_word, last_word(name), name.size()};
}

struct short_name_slot {
  short_name_key key;
  const pseudo_op_entry* entry = nullptr;  // none: the slot is empty
  uint32_t collisions = 0;                 // that a search of the hash table meets on the way
  uint32_t finds = 0;                      // not yet in the hash table's statistics
};

constexpr int index_bits = 10;  // a few times the number of directives, so that runs stay short
constexpr size_t index_size = size_t{1} << index_bits;

constinit struct {
  std::array<short_name_slot, index_size> slots{};
  bool stale = true;  // the hash table has changed since the index was made
  short_name_slot* last_found = nullptr;
} short_names;

// What callers remember of a find is stale once a slot may hold another directive: a change of the
// tables is a change of settings.
void forget_finds() {
  short_names.last_found = nullptr;
  SettingsCount::change();
}

size_t first_index_slot(const short_name_key& key) {
  constexpr uint64_t golden_ratio = 0x9e3779b97f4a7c15;
  const uint64_t mixed = (key.first_word * golden_ratio ^ key.word ^ key.length) * golden_ratio;
  return static_cast<size_t>(mixed >> (64 - index_bits));
}

size_t next_index_slot(size_t slot) { return (slot + 1) % index_size; }

// Searches the hash table as a lookup would, and leaves its statistics as they were.
uint32_t collisions_on_the_way(std::string_view name) {
  auto& table = *directive_hash;
  const uint32_t searches = table.searches;
  const uint32_t collisions = table.collisions;
  util::hash_table_find(table, name);
  const uint32_t met = table.collisions - collisions;
  table.searches = searches;
  table.collisions = collisions;
  return met;
}

void index_short_name(const pseudo_op_entry& entry) {
  const short_name_key key = key_of(entry.name);
  size_t slot = first_index_slot(key);
  while (short_names.slots[slot].entry != nullptr) slot = next_index_slot(slot);
  short_names.slots[slot] = {key, &entry, collisions_on_the_way(entry.name)};
}

// The statistics wrap as they would had the hash table been searched each time.
void count_finds_in_statistics() {
  for (short_name_slot& slot : short_names.slots) {
    directive_hash->searches += slot.finds;
    directive_hash->collisions += slot.finds * slot.collisions;
    slot.finds = 0;
  }
}

[[gnu::noinline]] void make_short_name_index() {
  count_finds_in_statistics();
  forget_finds();
  short_names.slots.fill({});
  size_t count = 0;
  util::hash_table_traverse_noresize(*directive_hash, [&count](const pseudo_op_entry* entry) {
    if (entry->name.size() > short_name_size) return true;
    kel_check(++count < index_size / 2);
    index_short_name(*entry);
    return true;
  });
  short_names.stale = false;
}

// Null when the index does not hold the name; only the hash table can tell why.
const pseudo_op_entry* find_short_name(std::string_view name) {
  const short_name_key key = key_of(name);
  for (size_t slot = first_index_slot(key);; slot = next_index_slot(slot)) {
    short_name_slot& found = short_names.slots[slot];
    if (found.entry == nullptr) return nullptr;
    if (found.key != key) continue;
    ++found.finds;
    short_names.last_found = &found;
    return found.entry;
  }
}

// The first table can be overridden by none, so a name that it holds twice is a mistake.
void insert_first_table(pseudo_op_table table, std::string_view title) {
  pseudo_op_insert(table);
  if (util::hash_table_element_count(*directive_hash) != table.size()) {
    kel_fatal("error constructing %s pseudo-op table", title);
  }
}

}  // namespace

void pseudo_op_tables_begin() {
  forget_finds();
  short_names.slots.fill({});  // finds in a table that is no more
  directive_hash.emplace(table_size);
  insert_first_table(i386_directive_table(), "md");
  coff_pop_insert();
  pseudo_op_insert(standard_directive_table());
  pseudo_op_insert(cfi_directive_table());
  coff_read_begin_hook();
  if (settings.mri_mode) lexical_classes['?'] = lexical_name_start | lexical_name_part;
}

void pseudo_op_insert(pseudo_op_table table) {
  for (const pseudo_op_entry& entry : table) string_hash_insert(*directive_hash, entry);
  short_names.stale = true;
  forget_finds();
}

const pseudo_op_entry* pseudo_op_find(std::string_view name) {
  if (name.size() <= short_name_size && !plain_road(shortcut::directive_short_names)) [[likely]] {
    if (short_names.stale) [[unlikely]]
      make_short_name_index();
    if (const pseudo_op_entry* entry = find_short_name(name)) return entry;
  }
  return pseudo_op_find_in_hash_table(name);
}

uint32_t* pseudo_op_find_count(const pseudo_op_entry& entry) {
  short_name_slot* slot = short_names.last_found;
  return slot != nullptr && slot->entry == &entry ? &slot->finds : nullptr;
}

[[gnu::noinline]] const pseudo_op_entry* pseudo_op_find_in_hash_table(std::string_view name) {
  return util::hash_table_find(*directive_hash, name);
}

void read_print_statistics(std::FILE* stream) {
  count_finds_in_statistics();
  print_hash_statistics(stream, "pseudo-op table", *directive_hash);
}

}  // namespace kel
