/*
 * Enters the symbols of object files into the link's hash table and takes members out of archives
 * while undefined or common names want a definition. The entry found for a symbol is noted in its
 * `client_data`, where the final link picks it up. An archive's map is matched against the table,
 * and a check decides on each candidate member; an included one is added through its target, which
 * may bring new names and so keep the search going. The search learns of such changes from the
 * table's `names_by_age` and `undefined_tail`.
 */
#include "object-library/link/input_symbols.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

#include "object-library/archive/archive.h"
#include "object-library/core/recognition.h"
#include "object-library/link/symbol_resolution.h"

namespace qiv {
namespace {

using verdict = archive_member_verdict;

constexpr std::string_view import_prefix = "__imp_";

// Only finds and never creates, so searching an archive does not fill the table with the archive's
// names. For an alias it gives the entry at the end of the chain.
qiv_link_hash_entry* find_entry(const qiv_link_context& context, std::string_view name) {
  return qiv_link_hash_lookup(context.symbol_table, name, qiv_lookup::find, link_follow::yes);
}

// An input's own symbol stands for the entry in an output of the same format, since it may carry
// what only that format knows. A definition is better than a common, and that than a reference.
void offer_as_output_symbol(generic_link_hash_entry& entry, qiv_symbol& symbol) {
  // If a reference, a common and a definition arrive in this order, each replaces the one before.
  // In the reverse order the definition stays. Among equals, a second reference or common changes
  // nothing, but a second definition takes over.
  const bool is_common = qiv_is_common(symbol.section);
  if (entry.output_symbol != nullptr &&
      (qiv_is_undefined(symbol.section) ||
       (is_common && !qiv_is_undefined(entry.output_symbol->section)))) {
    return;
  }
  entry.output_symbol = &symbol;
  if (is_common) symbol.flags |= QIV_SYMBOL_OLD_COMMON;
}

void note_entry(const qiv_link_context& context, const qiv_file& file, qiv_symbol& symbol,
                qiv_link_hash_entry& entry) {
  // A set element that the driver has no use for passes to the output as it is.
  if (symbol.flags.has(QIV_SYMBOL_CONSTRUCTOR) && entry.kind == qiv_link_hash_type::fresh) {
    // The null is a signal to the final link, which then neither looks the symbol up nor changes
    // it.
    symbol.client_data = nullptr;
    return;
  }
  symbol.client_data = &entry;
  // The test of the table's kind protects the cast below: entries of another kind of table need
  // not be `generic_link_hash_entry` and may have no `output_symbol`.
  if (file.target == context.output_file->target && !symbol.flags.has(QIV_SYMBOL_WARNING) &&
      context.symbol_table->table_kind == link_table_kind::generic) {
    offer_as_output_symbol(static_cast<generic_link_hash_entry&>(entry.behind_warning()), symbol);
  }
}

bool add_object_symbols(qiv_file& file, qiv_link_context& context) {
  if (!_qiv_generic_link_read_symbols(file)) return false;
  const qiv_symbol_table symbols = file.output_symbols();
  for (size_t i = 0; i < symbols.size(); ++i) {
    qiv_symbol& symbol = *symbols[i];
    if (!link_symbol_takes_part(symbol)) continue;
    // `string` only matters for the two kinds handled below. A warning symbol has its text as its
    // name, so a symbol named "do not use" that is followed by "foo" is entered under the name
    // "foo" with "do not use" as the string.
    link_symbol incoming{symbol.name, symbol.flags, symbol.section, symbol.value, symbol.name};

    // An indirect symbol is followed by its target, and a warning by the symbol that it is about.
    if (i + 1 < symbols.size()) {
      if (symbol.flags.has(QIV_SYMBOL_INDIRECT) || qiv_is_indirect(symbol.section)) {
        // Advancing `i` also uses up the partner, which gets no turn of its own in the loop.
        incoming.string = symbols[++i]->name;
      } else if (symbol.flags.has(QIV_SYMBOL_WARNING)) {
        incoming.name = symbols[++i]->name;
      }
    }
    qiv_link_hash_entry* entry = _qiv_generic_link_add_one_symbol(context, file, incoming);
    if (entry == nullptr) return false;
    note_entry(context, file, symbol, *entry);
  }
  return true;
}

// Goes through an archive's map, again and again while the members that it includes bring new
// undefined symbols. That may take a pass for each member, so a name that the link does not know is
// left out of the passes until it does.
class ArchiveSearch {
 public:
  ArchiveSearch(qiv_file& archive, qiv_link_context& context, archive_member_check check)
      : archive_(archive),
        context_(context),
        check_(check),
        map_(archive_data_of(archive).symbol_map),
        settled_(map_.size()),
        names_seen_(context.symbol_table->names_by_age.size()) {
    // Indexes arrive in rising order, so the hint at the end makes each insertion cheap. Names
    // already in the table are found by the first pass, which is why `names_seen_` starts at the
    // current length.
    for (size_t i = 0; i < map_.size(); ++i) candidates_.insert(candidates_.end(), i);
  }

  bool run() {
    // Another pass is made only after a member was included, and that settles at least one entry
    // of the map, so the passes come to an end.
    do {
      needs_another_pass_ = false;
      for (auto at = candidates_.begin(); at != candidates_.end();) {
        const size_t index = *at;
        if (!settled_[index] && !consider(index)) return false;
        if (settled_[index]) candidates_.erase(index);
        recall_new_names();
        // Both consider and the line above may erase the element at `at`, so the walk goes on from
        // the index and not from the iterator. A recalled entry with a higher index is still met
        // in this pass; a lower one has to wait for the next.
        at = candidates_.upper_bound(index);
      }
    } while (needs_another_pass_);
    return true;
  }

 private:
  // With the retry on, a map entry `__imp_foo` that the table does not know is tried as `foo`, so
  // its member can answer a plain reference to `foo`.
  qiv_link_hash_entry* entry_for(std::string_view name) const {
    qiv_link_hash_entry* entry = find_entry(context_, name);
    if (entry != nullptr || !context_.import_prefix_retry || !name.starts_with(import_prefix)) {
      return entry;
    }
    return find_entry(context_, name.substr(import_prefix.size()));
  }

  // Returns false only on failure. An entry that is neither settled nor set aside stays a
  // candidate and is considered again in the next pass.
  bool consider(size_t index) {
    qiv_link_hash_entry* entry = entry_for(map_[index].name);
    if (entry == nullptr) {
      set_aside(index);
      return true;
    }
    if (!entry->wants_definition()) {
      // A weak reference may yet become a strong one.
      settled_[index] = entry->kind != qiv_link_hash_type::weak_undefined;
      return true;
    }

    qiv_file* member = archive_.target->_get_elt_at_index(archive_, index);
    if (member == nullptr || !qiv_check_format(*member, qiv_format::object)) return false;
    // New undefined entries are appended to the list, so comparing its tail before and after the
    // check is enough to notice that the member brought some.
    const qiv_link_hash_entry* last_undefined = context_.symbol_table->undefined_tail;
    const verdict result = check_(*member, context_, *entry, map_[index].name);
    if (result == verdict::included) {
      settle_member(index);
      needs_another_pass_ |= context_.symbol_table->undefined_tail != last_undefined;
    }
    // A member that is not needed now stays open, since one included later may refer to what it
    // defines.
    return result != verdict::failed;
  }

  void set_aside(size_t index) {
    const std::string_view name = map_[index].name;
    candidates_.erase(index);
    waiting_.emplace(name, index);
    // Matches the second look-up of entry_for. With the retry off, the arrival of `foo` merely
    // brings the entry back to be set aside again; the repeated index does no harm, as
    // `candidates_` is a set.
    if (name.starts_with(import_prefix)) waiting_.emplace(name.substr(import_prefix.size()), index);
  }

  // `names_seen_` moves on for good, so each new name is handled once. If the table had 10 names
  // before a member and has 13 after it, the names at 10, 11 and 12 are looked up.
  void recall_new_names() {
    const std::vector<std::string_view>& names = context_.symbol_table->names_by_age;
    for (; names_seen_ < names.size(); ++names_seen_) {
      const auto [first, last] = waiting_.equal_range(names[names_seen_]);
      for (auto at = first; at != last; ++at) candidates_.insert(at->second);
    }
  }

  // Settles the whole run of neighbouring entries that share the member. For positions 8, 8, 8, 40
  // and index 1, it steps back to 0, marks 0 to 2 and stops at 40.
  void settle_member(size_t index) {
    const qiv_file_offset position = map_[index].member_position;
    while (index > 0 && map_[index - 1].member_position == position) --index;
    for (; index < map_.size() && map_[index].member_position == position; ++index) {
      settled_[index] = true;
    }
  }

  qiv_file& archive_;
  qiv_link_context& context_;
  archive_member_check check_;
  std::span<const archive_symbol> map_;
  std::vector<bool> settled_;    // entries of the map that can bring in nothing more
  std::set<size_t> candidates_;  // those that a pass looks at
  std::unordered_multimap<std::string_view, size_t> waiting_;  // the others, by what they wait for
  size_t names_seen_;
  bool needs_another_pass_ = false;
};

// The callback may hand back a file other than the member, and it is that file whose symbols are
// added, by its own target. A null from it counts as a failure.
verdict include_member(qiv_file& member, qiv_link_context& context, std::string_view name) {
  qiv_file* file = context.callback_table->on_archive_member(context, member, name);
  const bool added = file != nullptr && file->target->_link_add_symbols(*file, context);
  return added ? verdict::included : verdict::failed;
}

}  // namespace

// Three symbols take four slots, the last for the null, which `symbol_count` leaves out. An empty
// list still gets one slot, so `out_symbols` is not null and the file counts as read.
bool link_store_symbols(qiv_file& file, std::span<qiv_symbol* const> symbols) {
  const auto vector = qiv_new_array<qiv_symbol*>(file, symbols.size() + 1);
  if (!vector) return false;
  std::copy(symbols.begin(), symbols.end(), vector->begin());
  file.out_symbols = vector->data();
  file.symbol_count = symbols.size();
  return true;
}

bool qiv_generic_link_read_symbols(qiv_file& file) {
  const std::optional<std::vector<qiv_symbol*>> symbols = qiv_read_symbols(file);
  return symbols && link_store_symbols(file, *symbols);
}

bool _qiv_generic_link_read_symbols(qiv_file& file) {
  // Another read would replace the vector, and with it any slots that the final link has
  // redirected.
  return file.out_symbols != nullptr || qiv_generic_link_read_symbols(file);
}

// The section is asked as well as the flags, since a reference or a common counts even with none
// of these flags set. A plain local symbol fails both tests and stays out of the table.
bool link_symbol_takes_part(const qiv_symbol& symbol) {
  constexpr qiv_symbol_flags linked = QIV_SYMBOL_INDIRECT | QIV_SYMBOL_WARNING | QIV_SYMBOL_GLOBAL |
                                      QIV_SYMBOL_CONSTRUCTOR | QIV_SYMBOL_WEAK;
  return symbol.flags.has(linked) || qiv_is_undefined(symbol.section) ||
         qiv_is_common(symbol.section) || qiv_is_indirect(symbol.section);
}

qiv_link_hash_entry* link_entry_of(const qiv_symbol& symbol, const qiv_file& output,
                                   const qiv_link_context& context) {
  if (symbol.client_data != nullptr) return static_cast<qiv_link_hash_entry*>(symbol.client_data);
  // Wrapping applies to references only. With `foo` wrapped, an undefined `foo` leads to
  // `__wrap_foo`, while a definition of `foo` leads to its own entry.
  if (!qiv_is_undefined(symbol.section)) return find_entry(context, symbol.name);
  return qiv_wrapped_link_hash_lookup(output, context, symbol.name, qiv_lookup::find,
                                      link_follow::yes);
}

bool _qiv_generic_link_add_symbols(qiv_file& file, qiv_link_context& context) {
  if (file.format == qiv_format::object) return add_object_symbols(file, context);
  if (file.format != qiv_format::archive) return fail(qiv_error::wrong_format);
  return _qiv_generic_link_add_archive_symbols(file, context, generic_archive_member_needed);
}

bool _qiv_generic_link_add_archive_symbols(qiv_file& archive, qiv_link_context& context,
                                           archive_member_check check) {
  if (archive.has_archive_map) return ArchiveSearch{archive, context, check}.run();
  // Without a map, only an empty archive is acceptable. The request for a first member must fail,
  // and with the error that says there are no more; any other error makes the result false.
  if (qiv_openr_next_archived_file(archive, nullptr) != nullptr) return fail(qiv_error::no_armap);
  return qiv_get_error() == qiv_error::no_more_archived_files;
}

// Goes through all the member's symbols and not just the name from the map, so the last two
// parameters are unused. The first one that settles the matter ends the loop. Commons may have
// changed the table by the time the verdict is `not_needed`.
archive_member_verdict generic_archive_member_needed(qiv_file& member, qiv_link_context& context,
                                                     qiv_link_hash_entry& /*entry*/,
                                                     std::string_view /*name*/) {
  if (!_qiv_generic_link_read_symbols(member)) return verdict::failed;
  for (const qiv_symbol* symbol : member.output_symbols()) {
    const bool is_common = qiv_is_common(symbol->section);
    if (!is_common &&
        !symbol->flags.has(QIV_SYMBOL_GLOBAL | QIV_SYMBOL_WEAK | QIV_SYMBOL_INDIRECT)) {
      continue;
    }
    qiv_link_hash_entry* entry = find_entry(context, symbol->name);
    if (entry == nullptr || !entry->wants_definition()) continue;
    if (!is_common) return include_member(member, context, symbol->name);

    // A common symbol is taken over without its member, if there is a file to hold it.
    const qiv_size size = qiv_symbol_address(*symbol);
    // The larger size wins: 8 in the table and 16 here give 16, while 4 here leaves 8.
    if (entry->kind == qiv_link_hash_type::common) {
      entry->common_size = std::max(entry->common_size, size);
    } else if (entry->referencing_file == nullptr) {
      // With no referencing file there is nothing to hold the common, so the whole member comes
      // in.
      return include_member(member, context, symbol->name);
    } else if (!link_make_common(*entry, *entry->referencing_file, *symbol->section, size)) {
      return verdict::failed;
    }
  }
  return verdict::not_needed;
}

}  // namespace qiv
