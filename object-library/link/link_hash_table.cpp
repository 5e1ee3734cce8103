/*
 * Creates and frees the symbol table of an output, looks names up in it, walks its entries and
 * keeps the list of undefined ones. The look-ups here end in qiv_link_hash_lookup, which also
 * records each name it adds, in order of age, for archive searches. Wrapping is a change of name
 * before that look-up, and unwrapping reverses it with the same helpers. The undefined list is
 * threaded through the entries themselves, so an entry can be on it only once.
 */
#include "object-library/link/link_hash_table.h"

#include <utility>

#include "object-library/core/target.h"
#include "object-library/link/context.h"
#include "utility-library/strings.h"

namespace qiv {
namespace {

constexpr std::string_view wrap_marker = "__wrap_";
constexpr std::string_view real_marker = "__real_";

// Names are wrapped as the programmer wrote them, without the character that a compiler puts first.
struct prefixed_name {
  std::string_view prefix;
  std::string_view rest;
};

// Splits off one character at most. If the target's leading character is an underscore, `_foo`
// gives `_` and `foo`; a name without such a start gives an empty prefix and the whole name. Both
// parts are views into `name`, which must outlive them.
prefixed_name split_prefix(const qiv_file& file, const qiv_link_context& context,
                           std::string_view name) {
  const bool has_prefix = name.starts_with(file.target->symbol_leading_char) ||
                          name.starts_with(context.wrap_prefix_char);
  const size_t length = has_prefix ? 1 : 0;
  return {name.substr(0, length), name.substr(length)};
}

// The name without the marker, if it has one and is wrapped.
std::optional<std::string> without_marker(const qiv_link_context& context, prefixed_name name,
                                          std::string_view marker) {
  if (!name.rest.starts_with(marker)) return std::nullopt;
  const std::string_view plain = name.rest.substr(marker.size());
  // The marker alone is not enough: `__real_foo` stays as it is unless `foo` is among the wrapped
  // names.
  if (!link_names_hold(context.wrapped_names, plain)) return std::nullopt;
  return util::string_concat({name.prefix, plain});
}

std::optional<std::string> wrapped_name(const qiv_file& file, const qiv_link_context& context,
                                        std::string_view name) {
  if (context.wrapped_names == nullptr) return std::nullopt;
  const prefixed_name parts = split_prefix(file, context, name);
  // The prefix goes back in front of the marker, so a wrapped `_foo` with prefix `_` becomes
  // `___wrap_foo`. No value at all means that the name is used unchanged.
  if (link_names_hold(context.wrapped_names, parts.rest)) {
    return util::string_concat({parts.prefix, wrap_marker, parts.rest});
  }
  return without_marker(context, parts, real_marker);
}

}  // namespace

qiv_link_hash_table* _qiv_link_hash_table_init(std::unique_ptr<qiv_link_hash_table> table,
                                               qiv_file& output,
                                               qiv_hash_table::entry_constructor make_entry,
                                               link_table_kind kind) {
  qiv_assert(!output.linker_output && output.link_hash_table == nullptr);
  // On failure the output is still untouched, and the table is freed with `table`, which gives up
  // ownership only at the release below.
  if (!qiv_hash_table_init(*table, make_entry)) return nullptr;
  table->table_kind = kind;
  table->free_operation = _qiv_generic_link_hash_table_free;
  output.linker_output = true;
  output.link_hash_table = table.release();
  return output.link_hash_table;
}

// The final link casts entries to `generic_link_hash_entry`, which holds because this table makes
// them as such.
qiv_link_hash_table* _qiv_generic_link_hash_table_create(qiv_file& output) {
  return _qiv_link_hash_table_init(std::make_unique<qiv_link_hash_table>(), output,
                                   qiv_hash_newfunc<generic_link_hash_entry>,
                                   link_table_kind::generic);
}

void _qiv_generic_link_hash_table_free(qiv_file& output) {
  qiv_assert(output.linker_output && output.link_hash_table != nullptr);
  // The virtual destructor lets this free a derived table too. Clearing the pointer and the flag
  // readies the output for another table.
  delete std::exchange(output.link_hash_table, nullptr);
  output.linker_output = false;
}

qiv_link_hash_entry* qiv_link_hash_lookup(qiv_link_hash_table* table, std::string_view name,
                                          qiv_lookup mode, link_follow follow) {
  if (table == nullptr) return nullptr;
  // The look-up does not tell whether it found or made the entry, so a changed count has to show
  // it.
  const uint32_t old_count = table->entry_count;
  auto* entry = qiv_hash_lookup<qiv_link_hash_entry>(*table, name, mode);
  if (entry != nullptr && table->entry_count != old_count)
    table->names_by_age.push_back(entry->key);
  // The name recorded above is that of the entry looked up, even when the caller is given another
  // one from the end of an alias chain.
  return entry != nullptr && follow == link_follow::yes ? &entry->resolved() : entry;
}

qiv_link_hash_entry* qiv_wrapped_link_hash_lookup(const qiv_file& file,
                                                  const qiv_link_context& context,
                                                  std::string_view name, qiv_lookup mode,
                                                  link_follow follow) {
  const std::optional<std::string> other_name = wrapped_name(file, context, name);
  if (!other_name) return qiv_link_hash_lookup(context.symbol_table, name, mode, follow);
  // `other_name` ends with this call, so a new entry must have its own copy of the name as its
  // key.
  if (mode == qiv_lookup::create) mode = qiv_lookup::create_copy;
  return qiv_link_hash_lookup(context.symbol_table, *other_name, mode, follow);
}

qiv_link_hash_entry* unwrap_link_hash_lookup(const qiv_link_context& context, const qiv_file& file,
                                             qiv_link_hash_entry& entry) {
  const std::optional<std::string> name =
      without_marker(context, split_prefix(file, context, entry.key), wrap_marker);
  if (!name) return &entry;
  // The result is null if the plain name has no entry, so callers must be ready for that. Aliases
  // are not followed.
  return qiv_link_hash_lookup(context.symbol_table, *name, qiv_lookup::find, link_follow::no);
}

bool qiv_link_hash_traverse(qiv_link_hash_table& table,
                            util::FunctionRef<bool(qiv_link_hash_entry&)> visit) {
  return qiv_hash_traverse<qiv_link_hash_entry>(
      table, [&](qiv_link_hash_entry& entry) { return visit(entry.behind_warning()); });
}

// Appends, so the list keeps the order in which names were added. The last entry has a null link
// too, so membership shows as a link that is set or as being the tail.
void qiv_link_add_undef(qiv_link_hash_table& table, qiv_link_hash_entry& entry) {
  qiv_assert(entry.next_undefined == nullptr);
  qiv_link_hash_entry* last = std::exchange(table.undefined_tail, &entry);
  (last != nullptr ? last->next_undefined : table.undefined_head) = &entry;
}

// Detaches the list and appends the entries that stay, in their old order. From undefined, fresh,
// defined, the first and third remain, and the third becomes the tail.
void qiv_link_repair_undef_list(qiv_link_hash_table& table) {
  qiv_link_hash_entry* entry = std::exchange(table.undefined_head, nullptr);
  table.undefined_tail = nullptr;
  while (entry != nullptr) {
    // The link is cleared before the entry is added again, as qiv_link_add_undef asserts, and a
    // dropped entry is left ready to be added later.
    qiv_link_hash_entry* next = std::exchange(entry->next_undefined, nullptr);
    if (entry->kind != qiv_link_hash_type::fresh &&
        entry->kind != qiv_link_hash_type::weak_undefined) {
      qiv_link_add_undef(table, *entry);
    }
    entry = next;
  }
}

}  // namespace qiv
