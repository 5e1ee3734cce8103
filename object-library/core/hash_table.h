// A chained hash table keyed by strings. Entries derive from `qiv_hash_entry` and come from the
// table's own pool, so the table is released as a whole. The order of a traversal decides the order
// of a linker's output, so the hash function and the way of growing never change.

#pragma once

#include <string_view>

#include "object-library/core/error.h"
#include "utility-library/function_ref.h"
#include "utility-library/object_pool.h"

namespace qiv {

struct qiv_hash_entry {
  qiv_hash_entry* next_in_bucket = nullptr;
  std::string_view key;
  uint32_t hash = 0;
};

struct qiv_hash_table {
  using entry_constructor = qiv_hash_entry* (*)(qiv_hash_table& table);

  std::span<qiv_hash_entry*> buckets;
  entry_constructor make_entry = nullptr;
  util::OwnedPool pool;
  uint32_t entry_count = 0;
  bool frozen = false;  // the table does not grow meanwhile
};

// The constructor of a table whose entries are default-made `Entry` records.
template <typename Entry = qiv_hash_entry>
qiv_hash_entry* qiv_hash_newfunc(qiv_hash_table& table) {
  Entry* entry = util::object_pool_new<Entry>(*table.pool);
  if (entry == nullptr) return fail(qiv_error::no_memory);
  return entry;
}

[[nodiscard]] bool qiv_hash_table_init_n(qiv_hash_table& table,
                                         qiv_hash_table::entry_constructor make_entry,
                                         uint32_t bucket_count);
[[nodiscard]] bool qiv_hash_table_init(qiv_hash_table& table,
                                       qiv_hash_table::entry_constructor make_entry);

// Releases the table before its own end.
void qiv_hash_table_free(qiv_hash_table& table);

// Rounds the request up to a prime, makes that the size for `qiv_hash_table_init`, and returns it.
uint32_t qiv_hash_set_default_size(uint32_t requested);

uint32_t qiv_hash_string(std::string_view key);

// What a look-up does about a missing key. With `create` the caller's text must outlive the table.
enum class qiv_lookup { find, create, create_copy };

qiv_hash_entry* qiv_hash_lookup(qiv_hash_table& table, std::string_view key,
                                qiv_lookup mode = qiv_lookup::find);

template <typename Entry>
Entry* qiv_hash_lookup(qiv_hash_table& table, std::string_view key,
                       qiv_lookup mode = qiv_lookup::find) {
  return static_cast<Entry*>(qiv_hash_lookup(table, key, mode));
}

// Adds an entry without looking for an equal one. The key is not copied.
qiv_hash_entry* qiv_hash_insert(qiv_hash_table& table, std::string_view key, uint32_t hash);

void qiv_hash_remove(qiv_hash_table& table, qiv_hash_entry& entry);
void qiv_hash_rename(qiv_hash_table& table, std::string_view key, qiv_hash_entry& entry);

// `replacement` must already hold the old entry's link and hash.
void qiv_hash_replace(qiv_hash_table& table, qiv_hash_entry& old, qiv_hash_entry& replacement);

void* qiv_hash_allocate(qiv_hash_table& table, uint64_t size);

// A copy in the table's pool, with a NUL behind it.
std::optional<std::string_view> qiv_hash_copy_string(qiv_hash_table& table, std::string_view text);

// Visits the entries in bucket order until `visit` returns false, and tells whether it saw all.
bool qiv_hash_traverse(qiv_hash_table& table, util::FunctionRef<bool(qiv_hash_entry&)> visit);

template <typename Entry, typename Visitor>
bool qiv_hash_traverse(qiv_hash_table& table, Visitor visit) {
  return qiv_hash_traverse(
      table, [&](qiv_hash_entry& entry) -> bool { return visit(static_cast<Entry&>(entry)); });
}

}  // namespace qiv
