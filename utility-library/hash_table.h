// An open-addressing table of pointers to the caller's elements: a prime number of slots, searched
// by double hashing. The table knows nothing of keys. Its traits give
//
//   using element = ...;
//   static uint32_t hash(const element&);            and an overload for each type of key
//   static bool equal(const element&, const Key&);
//   static void destroy(element*);                   optional: called as an element leaves

#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "utility-library/chunk_allocator.h"
#include "utility-library/hash_functions.h"

namespace util {

// A table size, with the multipliers that turn the two remainders of a search into products.
struct hash_table_prime {
  uint32_t prime;
  uint64_t reciprocal;
  uint64_t reciprocal_less_two;

  uint32_t first_slot(uint32_t hash) const { return remainder(hash, prime, reciprocal); }
  uint32_t step(uint32_t hash) const { return 1 + remainder(hash, prime - 2, reciprocal_less_two); }

  uint32_t next_slot(uint32_t slot, uint32_t step) const {
    return slot >= prime - step ? slot - (prime - step) : slot + step;
  }

  static uint32_t remainder(uint32_t value, uint32_t divisor, uint64_t reciprocal) {
    __extension__ using Product = unsigned __int128;
    return static_cast<uint32_t>((Product{reciprocal * value} * divisor) >> 64);
  }
};

// The first size that is not below `wanted`.
hash_table_prime hash_table_prime_for(uint64_t wanted);

// Zeroed memory for `count` slots, or null.
void* hash_table_allocate_slots(ChunkAllocator& allocator, uint32_t count);

template <typename Traits>
struct hash_table {
  using element = typename Traits::element;

  // With the default allocator the table always has its slots; for any other, see
  // `hash_table_create`.
  explicit hash_table(uint64_t wanted_size, ChunkAllocator& source = heap_or_exit_allocator())
      : size(hash_table_prime_for(wanted_size)), allocator(&source), slots(new_slots(size)) {}

  hash_table(hash_table&& other) noexcept
      : size(other.size),
        allocator(other.allocator),
        slots(std::exchange(other.slots, nullptr)),
        element_count(other.element_count),
        deleted_count(other.deleted_count),
        searches(other.searches),
        collisions(other.collisions) {}

  ~hash_table() {
    if (slots == nullptr) return;
    destroy_elements();
    allocator->release(slots);
  }

  // What a removed element leaves in its slot, so that searches go on past it.
  static element* deleted_marker() { return reinterpret_cast<element*>(uintptr_t{1}); }
  static bool is_live(const element* entry) {
    return entry != nullptr && entry != deleted_marker();
  }

  static void destroy(element* entry) {
    if constexpr (requires { Traits::destroy(entry); }) Traits::destroy(entry);
  }

  void destroy_elements() {
    for (uint32_t i = size.prime; i-- > 0;) {
      if (is_live(slots[i])) destroy(slots[i]);
    }
  }

  element** new_slots(hash_table_prime count) const {
    return static_cast<element**>(hash_table_allocate_slots(*allocator, count.prime));
  }

  hash_table_prime size;
  ChunkAllocator* allocator;
  element** slots;
  uint32_t element_count = 0;  // counts the deleted markers too
  uint32_t deleted_count = 0;
  uint32_t searches = 0;
  uint32_t collisions = 0;
};

// Traits for elements whose key is their member `name`.
template <typename Element>
struct by_name {
  using element = Element;
  static uint32_t hash(const Element& entry) { return hash_string(entry.name); }
  static uint32_t hash(std::string_view name) { return hash_string(name); }
  static bool equal(const Element& entry, std::string_view name) { return entry.name == name; }
};

template <typename Traits>
std::optional<hash_table<Traits>> hash_table_create(uint64_t size, ChunkAllocator& allocator) {
  hash_table<Traits> table{size, allocator};
  if (table.slots == nullptr) return std::nullopt;
  return table;
}

template <typename Traits>
std::optional<hash_table<Traits>> hash_table_try_create(uint64_t size) {
  return hash_table_create<Traits>(size, heap_allocator());
}

template <typename Traits>
uint32_t hash_table_size(const hash_table<Traits>& table) {
  return table.size.prime;
}

template <typename Traits>
uint32_t hash_table_element_count(const hash_table<Traits>& table) {
  return table.element_count - table.deleted_count;
}

template <typename Traits>
double hash_table_collision_ratio(const hash_table<Traits>& table) {
  return table.searches == 0 ? 0.0 : static_cast<double>(table.collisions) / table.searches;
}

// Drops the deleted markers, and resizes a table that is over half full or nearly empty.
template <typename Traits>
[[gnu::noinline]] bool hash_table_rebuild(hash_table<Traits>& table) {
  const uint64_t live = hash_table_element_count(table);
  const uint32_t old_size = table.size.prime;
  const bool resize = live * 2 > old_size || (live * 8 < old_size && old_size > 32);
  const hash_table_prime size = resize ? hash_table_prime_for(live * 2) : table.size;
  auto** slots = table.new_slots(size);
  if (slots == nullptr) return false;

  for (auto* entry : std::span{table.slots, old_size}) {
    if (!table.is_live(entry)) continue;
    const uint32_t hash = Traits::hash(*entry);
    uint32_t slot = size.first_slot(hash);
    while (slots[slot] != nullptr) slot = size.next_slot(slot, size.step(hash));
    slots[slot] = entry;
  }
  table.allocator->release(std::exchange(table.slots, slots));
  table.size = size;
  table.element_count -= std::exchange(table.deleted_count, 0);
  return true;
}

// The slot of the element equal to `key`. When there is none, the result is null, or with `insert`
// an empty slot that the caller must fill (null only when the table cannot grow). A slot stays
// valid until the next insertion.
template <typename Traits, typename Key>
auto hash_table_find_slot_with_hash(hash_table<Traits>& table, const Key& key, uint32_t hash,
                                    bool insert) -> typename Traits::element** {
  const bool crowded = uint64_t{table.size.prime} * 3 <= uint64_t{table.element_count} * 4;
  if (insert && crowded && !hash_table_rebuild(table)) return nullptr;

  ++table.searches;
  typename Traits::element** reusable = nullptr;
  uint32_t slot = table.size.first_slot(hash);
  while (auto* entry = table.slots[slot]) {
    if (entry != table.deleted_marker()) {
      if (Traits::equal(*entry, key)) return &table.slots[slot];
    } else if (reusable == nullptr) {
      reusable = &table.slots[slot];
    }
    ++table.collisions;
    slot = table.size.next_slot(slot, table.size.step(hash));
  }

  if (!insert) return nullptr;
  if (reusable == nullptr) {
    ++table.element_count;
    return &table.slots[slot];
  }
  --table.deleted_count;
  *reusable = nullptr;
  return reusable;
}

template <typename Traits, typename Key>
auto** hash_table_find_slot(hash_table<Traits>& table, const Key& key, bool insert) {
  return hash_table_find_slot_with_hash(table, key, Traits::hash(key), insert);
}

template <typename Traits, typename Key>
auto* hash_table_find_with_hash(hash_table<Traits>& table, const Key& key, uint32_t hash) {
  auto** slot = hash_table_find_slot_with_hash(table, key, hash, false);
  return slot != nullptr ? *slot : nullptr;
}

template <typename Traits, typename Key>
auto* hash_table_find(hash_table<Traits>& table, const Key& key) {
  return hash_table_find_with_hash(table, key, Traits::hash(key));
}

template <typename Traits>
void hash_table_clear_slot(hash_table<Traits>& table, typename Traits::element** slot) {
  const bool inside = slot >= table.slots && slot < table.slots + table.size.prime;
  if (!inside || !table.is_live(*slot)) std::abort();
  table.destroy(std::exchange(*slot, table.deleted_marker()));
  ++table.deleted_count;
}

template <typename Traits, typename Key>
void hash_table_remove_with_hash(hash_table<Traits>& table, const Key& key, uint32_t hash) {
  auto** slot = hash_table_find_slot_with_hash(table, key, hash, false);
  if (slot != nullptr) hash_table_clear_slot(table, slot);
}

template <typename Traits, typename Key>
void hash_table_remove(hash_table<Traits>& table, const Key& key) {
  hash_table_remove_with_hash(table, key, Traits::hash(key));
}

// Calls `visit` with each live slot, in slot order, until it returns false.
template <typename Traits, typename Visitor>
void hash_table_traverse_noresize(hash_table<Traits>& table, Visitor visit) {
  for (auto*& slot : std::span{table.slots, table.size.prime}) {
    if (table.is_live(slot) && !visit(slot)) return;
  }
}

// The same, after shrinking a table that is mostly empty slots.
template <typename Traits, typename Visitor>
void hash_table_traverse(hash_table<Traits>& table, Visitor visit) {
  const uint64_t live = hash_table_element_count(table);
  if (table.size.prime > live * 8 && table.size.prime > 32) hash_table_rebuild(table);
  hash_table_traverse_noresize(table, visit);
}

// Removes every element. A huge table is traded for a small one when that can be had.
template <typename Traits>
void hash_table_empty(hash_table<Traits>& table) {
  constexpr uint32_t huge_size = 262144;
  const hash_table_prime small_size = hash_table_prime_for(256);

  table.destroy_elements();
  if (auto** slots = table.size.prime > huge_size ? table.new_slots(small_size) : nullptr) {
    table.allocator->release(std::exchange(table.slots, slots));
    table.size = small_size;
  }
  for (auto*& slot : std::span{table.slots, table.size.prime}) slot = nullptr;
  table.element_count = table.deleted_count = 0;
}

}  // namespace util
