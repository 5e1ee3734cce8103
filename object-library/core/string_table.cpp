// Every string is an entry in a list, in the order of the table. Those that may be shared are in
// the hash table as well.

#include "object-library/core/string_table.h"

#include "object-library/core/target.h"
#include "object-library/io/file_io.h"
#include "utility-library/linked_range.h"

namespace qiv {

struct qiv_strtab_entry : qiv_hash_entry {
  std::optional<qiv_size> offset;
  qiv_strtab_entry* next = nullptr;
};

namespace {

constexpr qiv_size prefix_size = 2;

qiv_strtab_entry* make_lone_entry(qiv_hash_table& table, std::string_view text, bool copy) {
  const auto kept = copy ? qiv_hash_copy_string(table, text) : text;
  qiv_hash_entry* entry = kept ? table.make_entry(table) : nullptr;
  if (entry != nullptr) entry->key = *kept;
  return static_cast<qiv_strtab_entry*>(entry);
}

}  // namespace

std::optional<qiv_strtab> _qiv_stringtab_init() {
  qiv_strtab strings;
  if (!qiv_hash_table_init(strings.table, qiv_hash_newfunc<qiv_strtab_entry>)) return std::nullopt;
  return strings;
}

std::optional<qiv_strtab> _qiv_xcoff_stringtab_init() {
  auto strings = _qiv_stringtab_init();
  if (strings) strings->length_prefixed = true;
  return strings;
}

std::optional<qiv_size> _qiv_stringtab_add(qiv_strtab& strings, std::string_view text, bool hash,
                                           bool copy) {
  const qiv_lookup mode = copy ? qiv_lookup::create_copy : qiv_lookup::create;
  auto* entry = hash ? qiv_hash_lookup<qiv_strtab_entry>(strings.table, text, mode)
                     : make_lone_entry(strings.table, text, copy);
  if (entry == nullptr) return std::nullopt;
  if (entry->offset) return entry->offset;

  const uint64_t offset = uint64_t{strings.size} + (strings.length_prefixed ? prefix_size : 0);
  const uint64_t end = offset + text.size() + 1;
  if (end > UINT32_MAX) return fail(qiv_error::file_too_big);
  entry->offset = static_cast<qiv_size>(offset);
  strings.size = static_cast<qiv_size>(end);
  (strings.last != nullptr ? strings.last->next : strings.first) = entry;
  strings.last = entry;
  return entry->offset;
}

bool _qiv_stringtab_emit(qiv_file& file, const qiv_strtab& strings) {
  const auto image = qiv_buffer::create(strings.size);
  if (!image) return false;
  for (const qiv_strtab_entry& entry : util::linked(strings.first)) {
    uint8_t* text = image->data() + *entry.offset;
    entry.key.copy(reinterpret_cast<char*>(text), entry.key.size());
    if (!strings.length_prefixed) continue;
    if (entry.key.size() >= UINT16_MAX) return fail(qiv_error::bad_value);
    file.target->_data_put_16(static_cast<uint32_t>(entry.key.size() + 1), text - prefix_size);
  }
  return qiv_write_all(file, *image);
}

}  // namespace qiv
