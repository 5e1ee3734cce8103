// A table grows when it is three quarters full. Entries with the same hash stay together and in
// their order when it does, which is what keeps sections of the same name chained.

#include "object-library/core/hash_table.h"

#include <algorithm>

#include "object-library/core/memory.h"
#include "utility-library/hash_functions.h"

namespace qiv {
namespace {

constexpr uint32_t smallest_grown_size = 31;
constexpr uint32_t bucket_limit = uint32_t{1} << 30;

uint32_t default_bucket_count = 4051;

uint32_t first_prime_from(uint32_t wanted) {
  return *std::lower_bound(std::begin(util::hash_table_primes), std::end(util::hash_table_primes),
                           std::max(wanted, smallest_grown_size));
}

// Empty when memory is short.
std::span<qiv_hash_entry*> new_buckets(util::object_pool& pool, uint32_t count) {
  if (count >= bucket_limit) return {};
  auto* first = static_cast<qiv_hash_entry**>(util::object_pool_alloc(pool, count * sizeof(void*)));
  if (first == nullptr) return {};
  std::fill_n(first, count, nullptr);
  return {first, count};
}

qiv_hash_entry*& bucket_of(std::span<qiv_hash_entry*> buckets, uint32_t hash) {
  return buckets[hash % static_cast<uint32_t>(buckets.size())];
}

void push(qiv_hash_table& table, qiv_hash_entry& entry, std::string_view key, uint32_t hash) {
  entry.key = key;
  entry.hash = hash;
  entry.next_in_bucket = std::exchange(bucket_of(table.buckets, hash), &entry);
}

qiv_hash_entry*& link_to(qiv_hash_table& table, const qiv_hash_entry& entry) {
  qiv_hash_entry** link = &bucket_of(table.buckets, entry.hash);
  while (*link != &entry) {
    if (*link == nullptr) _qiv_abort();
    link = &(*link)->next_in_bucket;
  }
  return *link;
}

// A table that cannot grow goes on working with longer chains.
void grow(qiv_hash_table& table) {
  const uint32_t count = first_prime_from(static_cast<uint32_t>(table.buckets.size()) + 1);
  const auto buckets = new_buckets(*table.pool, count);
  if (buckets.empty()) {
    table.frozen = true;
    return;
  }
  for (qiv_hash_entry* run : table.buckets) {
    while (run != nullptr) {
      qiv_hash_entry* last = run;
      while (last->next_in_bucket != nullptr && last->next_in_bucket->hash == run->hash) {
        last = last->next_in_bucket;
      }
      qiv_hash_entry* rest = last->next_in_bucket;
      last->next_in_bucket = std::exchange(bucket_of(buckets, run->hash), run);
      run = rest;
    }
  }
  table.buckets = buckets;
}

}  // namespace

bool qiv_hash_table_init_n(qiv_hash_table& table, qiv_hash_table::entry_constructor make_entry,
                           uint32_t bucket_count) {
  util::OwnedPool pool = util::object_pool_create();
  if (pool == nullptr) return fail(qiv_error::no_memory);
  const auto buckets = new_buckets(*pool, std::max(bucket_count, 1U));
  if (buckets.empty()) return fail(qiv_error::no_memory);
  table = {.buckets = buckets, .make_entry = make_entry, .pool = std::move(pool)};
  return true;
}

bool qiv_hash_table_init(qiv_hash_table& table, qiv_hash_table::entry_constructor make_entry) {
  return qiv_hash_table_init_n(table, make_entry, default_bucket_count);
}

void qiv_hash_table_free(qiv_hash_table& table) { table = {}; }

uint32_t qiv_hash_set_default_size(uint32_t requested) {
  constexpr uint32_t largest_request = 0x400000;
  default_bucket_count = first_prime_from(std::min(requested, largest_request));
  return default_bucket_count;
}

uint32_t qiv_hash_string(std::string_view key) {
  uint32_t hash = 0;
  const auto add = [&](uint32_t value) {
    hash += value + (value << 17);
    hash ^= hash >> 2;
  };
  for (const uint8_t byte : util::as_bytes(key)) add(byte);
  add(static_cast<uint32_t>(key.size()));
  return hash;
}

qiv_hash_entry* qiv_hash_lookup(qiv_hash_table& table, std::string_view key, qiv_lookup mode) {
  if (table.pool == nullptr)
    return mode == qiv_lookup::find ? Failure{} : fail(qiv_error::no_memory);
  const uint32_t hash = qiv_hash_string(key);
  for (auto* entry = bucket_of(table.buckets, hash); entry != nullptr;
       entry = entry->next_in_bucket) {
    if (entry->hash == hash && entry->key == key) return entry;
  }
  if (mode == qiv_lookup::find) return nullptr;
  const auto kept = mode == qiv_lookup::create_copy ? qiv_hash_copy_string(table, key) : key;
  return kept ? qiv_hash_insert(table, *kept, hash) : nullptr;
}

qiv_hash_entry* qiv_hash_insert(qiv_hash_table& table, std::string_view key, uint32_t hash) {
  qiv_hash_entry* entry = table.make_entry(table);
  if (entry == nullptr) return nullptr;
  push(table, *entry, key, hash);
  if (++table.entry_count > table.buckets.size() * 3 / 4 && !table.frozen) grow(table);
  return entry;
}

void qiv_hash_remove(qiv_hash_table& table, qiv_hash_entry& entry) {
  link_to(table, entry) = entry.next_in_bucket;
  --table.entry_count;
}

void qiv_hash_rename(qiv_hash_table& table, std::string_view key, qiv_hash_entry& entry) {
  link_to(table, entry) = entry.next_in_bucket;
  push(table, entry, key, qiv_hash_string(key));
}

void qiv_hash_replace(qiv_hash_table& table, qiv_hash_entry& old, qiv_hash_entry& replacement) {
  link_to(table, old) = &replacement;
}

void* qiv_hash_allocate(qiv_hash_table& table, uint64_t size) {
  void* block = util::object_pool_alloc(*table.pool, size);
  if (block == nullptr) return fail(qiv_error::no_memory);
  return block;
}

std::optional<std::string_view> qiv_hash_copy_string(qiv_hash_table& table, std::string_view text) {
  return _qiv_copy_string_to(qiv_hash_allocate(table, text.size() + 1), text);
}

bool qiv_hash_traverse(qiv_hash_table& table, util::FunctionRef<bool(qiv_hash_entry&)> visit) {
  table.frozen = true;
  const bool saw_all = std::all_of(table.buckets.begin(), table.buckets.end(), [&](auto* entry) {
    while (entry != nullptr && visit(*entry)) entry = entry->next_in_bucket;
    return entry == nullptr;
  });
  table.frozen = false;
  return saw_all;
}

}  // namespace qiv
