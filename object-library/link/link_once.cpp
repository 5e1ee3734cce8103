/*
 * Decides whether a link-once section joins the link or gives way to one already recorded under
 * its name. _qiv_generic_section_already_linked looks the name up in a table shared by the whole
 * process: an entry without nodes records the section, and a filled one goes to
 * _qiv_handle_already_linked, which applies the duplicate's own rule. The table must be
 * initialized before the first lookup, and freeing it ends the life of its entries and nodes.
 */
#include "object-library/link/link_once.h"

#include <algorithm>

namespace qiv {
namespace {

constexpr uint32_t initial_bucket_count = 42;

qiv_hash_table already_linked_table;

std::optional<qiv_buffer> read_for_comparison(qiv_section& section,
                                              const qiv_link_context& context) {
  std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(*section.owner, section);
  if (!contents) {
    context.report("%pB: could not read contents of section `%pA'\n", *section.owner, section);
  }
  return contents;
}

// A failed read ends the comparison without a verdict, and a mismatch is only reported. The caller
// discards the duplicate either way.
void compare_contents(qiv_section& duplicate, qiv_section& kept, const qiv_link_context& context) {
  const std::optional<qiv_buffer> ours = read_for_comparison(duplicate, context);
  if (!ours) return;
  const std::optional<qiv_buffer> theirs = read_for_comparison(kept, context);
  if (theirs && !std::equal(ours->begin(), ours->end(), theirs->begin(), theirs->end())) {
    context.report("%pB: duplicate section `%pA' has different contents\n", *duplicate.owner,
                   duplicate);
  }
}

}  // namespace

bool qiv_section_already_linked_table_init() {
  // Starting empty keeps sections recorded earlier from making new ones look like duplicates.
  qiv_section_already_linked_table_free();
  return qiv_hash_table_init_n(already_linked_table, qiv_hash_newfunc<already_linked_entry>,
                               initial_bucket_count);
}

void qiv_section_already_linked_table_free() { already_linked_table = {}; }

already_linked_entry* qiv_section_already_linked_table_lookup(std::string_view name) {
  // Without a pool no entry can be made; the null result reaches the user through
  // link_record_first_section.
  if (already_linked_table.pool == nullptr) return fail(qiv_error::invalid_operation);
  return qiv_hash_lookup<already_linked_entry>(already_linked_table, name, qiv_lookup::create);
}

bool qiv_section_already_linked_table_insert(already_linked_entry& entry, qiv_section& section) {
  // The old head becomes the new node's next, so inserting A and then B gives B, A. A failed
  // allocation leaves the list unchanged.
  auto* node =
      util::object_pool_new<already_linked_node>(*already_linked_table.pool, entry.first, &section);
  if (node == nullptr) return fail(qiv_error::no_memory);
  entry.first = node;
  return true;
}

void qiv_section_already_linked_table_traverse(
    util::FunctionRef<bool(already_linked_entry&)> visit) {
  qiv_hash_traverse<already_linked_entry>(already_linked_table, visit);
}

void link_record_first_section(already_linked_entry* entry, qiv_section& section,
                               qiv_link_context& context) {
  if (entry == nullptr || !qiv_section_already_linked_table_insert(*entry, section)) {
    context.report("%F%P: already_linked_table: %E\n");
  }
}

bool _qiv_generic_section_already_linked(qiv_file& /*file*/, qiv_section& section,
                                         qiv_link_context& context) {
  if (!section.flags.has(QIV_SECTION_LINK_ONCE) || section.flags.has(QIV_SECTION_GROUP)) {
    return false;
  }
  already_linked_entry* entry = qiv_section_already_linked_table_lookup(section.name);
  // The lookup creates missing entries, so an entry without nodes means that the name is new.
  if (entry != nullptr && entry->first != nullptr) {
    return _qiv_handle_already_linked(section, *entry->first, context);
  }
  link_record_first_section(entry, section, context);
  return false;
}

bool _qiv_handle_already_linked(qiv_section& duplicate, already_linked_node& kept,
                                qiv_link_context& context) {
  const qiv_section_flags rule = duplicate.flags & QIV_SECTION_LINK_DUPLICATES;
  // A section of intermediate code only holds a place, and has no size or contents to speak of.
  const bool kept_is_placeholder = kept.section->owner->flags.has(QIV_FILE_PLUGIN);
  if (rule == QIV_SECTION_LINK_DUPLICATES_DISCARD) {
    if (kept_is_placeholder && duplicate.owner->plugin_output) {
      // The node itself is changed, so later duplicates are measured against this real section;
      // false keeps it in the link.
      kept.section = &duplicate;
      return false;
    }
  } else if (rule == QIV_SECTION_LINK_DUPLICATES_ONE_ONLY) {
    context.report("%pB: ignoring duplicate section `%pA'\n", *duplicate.owner, duplicate);
  } else if (!kept_is_placeholder) {
    // Contents are read only when the sizes agree and are not zero: for 16 and 16, but not for 16
    // and 24.
    if (duplicate.size != kept.section->size) {
      context.report("%pB: duplicate section `%pA' has different size\n", *duplicate.owner,
                     duplicate);
    } else if (rule == QIV_SECTION_LINK_DUPLICATES_SAME_CONTENTS && duplicate.size != 0) {
      compare_contents(duplicate, *kept.section, context);
    }
  }
  duplicate.output_section = &qiv_absolute_section;
  duplicate.kept_section = kept.section;
  return true;
}

}  // namespace qiv
