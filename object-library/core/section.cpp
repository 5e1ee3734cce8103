// Making, finding and listing sections. Sections of one name stand next to each other in their
// bucket, the oldest first, so a look-up finds that one and the others follow from it.

#include "object-library/core/section.h"

#include <algorithm>

#include "object-library/core/target.h"

namespace qiv {
namespace {

// Creates sections, enters them in a file's hash table and links them into its ordered list. The
// makers differ in how they treat a taken name, but new sections all pass through
// qiv_section_init, which gives out the id and calls the target's hook. Look-ups by name walk the
// hash buckets, while visits to all sections walk the list. The four standard sections are shared
// by all files, stay out of the list, and are only lent to a file. The making functions refuse to
// work once output has started.
enum standard_id : uint32_t { common_id, undefined_id, absolute_id, indirect_id };

// Indexed by standard_id, as are the names and symbols below, so the orders must agree.
constexpr qiv_section* standard_sections[] = {&qiv_common_section, &qiv_undefined_section,
                                              &qiv_absolute_section, &qiv_indirect_section};
constexpr std::string_view standard_names[] = {"*COM*", "*UND*", "*ABS*", "*IND*"};

constexpr qiv_symbol standard_symbol(standard_id id) {
  return {
      .name = standard_names[id], .flags = QIV_SYMBOL_SECTION, .section = standard_sections[id]};
}

// Symbols and sections point at each other. Constant initialization sets both before any dynamic
// initializer can look at them.
constinit qiv_symbol standard_symbols[] = {
    standard_symbol(common_id), standard_symbol(undefined_id), standard_symbol(absolute_id),
    standard_symbol(indirect_id)};

// Serves both the constant initialization and the later reset by StandardSectionLoan.
constexpr qiv_section standard_section(uint32_t id) {
  qiv_section section;
  section.name = standard_names[id];
  section.id = id;
  section.flags.set(QIV_SECTION_IS_COMMON, id == common_id);
  section.symbol = &standard_symbols[id];
  // Points into the global section, since the local one is gone after the return.
  section.symbol_ptr = &standard_sections[id]->symbol;
  // Being its own output section, with address and offset 0, it adds nothing to a relocation's
  // value.
  section.output_section = standard_sections[id];
  section.gc_kept = true;
  return section;
}

qiv_section* find_standard_section(std::string_view name) {
  for (qiv_section* section : standard_sections) {
    if (section->name == name) return section;
  }
  return nullptr;
}

// A format's new-section hook hangs memory of its file on a standard section. This record lies in
// the same pool, and restores the section when that memory goes.
struct StandardSectionLoan {
  qiv_section& section;
  const qiv_file& file;

  ~StandardSectionLoan() {
    // If another file has since put its own symbol here, the section is left to that file's
    // record.
    if (section.symbol == nullptr || section.symbol->owner == &file) {
      section = standard_section(section.id);
    }
  }
};

qiv_section* lend_standard_section(qiv_file& file, qiv_section& section) {
  // Entered before the hook runs, so that what a failing hook has changed is still undone.
  if (qiv_new<StandardSectionLoan>(file, section, file) == nullptr) return nullptr;
  return file.target->_new_section_hook(file, section) ? &section : nullptr;
}

// Turns a new entry of the section table into a section of the file.
qiv_section* qiv_section_init(qiv_file& file, qiv_section* section, qiv_section_flags flags) {
  // Lets callers pass on a failed entry without a test of their own.
  if (section == nullptr) return nullptr;
  // The name must be set before the hook, which may copy it into the section's symbol.
  section->name = section->key;
  section->flags = flags;
  section->id = _qiv_next_section_id;
  section->index = file.section_count;
  section->owner = &file;
  if (!file.target->_new_section_hook(file, *section)) {
    // The entry already has an owner and would pass for an existing section, so it has to go.
    qiv_hash_remove(file.section_table, *section);
    return nullptr;
  }
  // Counted only after the hook has agreed, so a failure uses up neither an id nor an index.
  ++_qiv_next_section_id;
  ++file.section_count;
  section->prev = std::exchange(file.last_section, section);
  (section->prev != nullptr ? section->prev->next : file.first_section) = section;
  return section;
}

// The entry has no owner when it is new.
qiv_section* find_or_enter(qiv_file& file, std::string_view name) {
  return qiv_hash_lookup<qiv_section>(file.section_table, name, qiv_lookup::create);
}

bool exists(const qiv_section* entry) { return entry != nullptr && entry->owner != nullptr; }

// Copies key, hash and bucket link from the first entry, then goes in right behind it. With A and
// B chained, a new C gives A, C, B, so a look-up still finds A.
qiv_section* enter_namesake(qiv_hash_table& table, qiv_section& first) {
  qiv_hash_entry* entry = table.make_entry(table);
  if (entry == nullptr) return nullptr;
  *entry = static_cast<qiv_hash_entry&>(first);
  first.next_in_bucket = entry;
  ++table.entry_count;
  return static_cast<qiv_section*>(entry);
}

}  // namespace

constinit qiv_section qiv_common_section = standard_section(common_id);
constinit qiv_section qiv_undefined_section = standard_section(undefined_id);
constinit qiv_section qiv_absolute_section = standard_section(absolute_id);
constinit qiv_section qiv_indirect_section = standard_section(indirect_id);

// Ids 0 to 3 are the standard sections', so counting starts above them.
uint32_t _qiv_next_section_id = 16;

qiv_section* qiv_make_section_old_way(qiv_file& file, std::string_view name) {
  if (file.output_started) return fail(qiv_error::invalid_operation);
  if (qiv_section* standard = find_standard_section(name))
    return lend_standard_section(file, *standard);
  qiv_section* entry = find_or_enter(file, name);
  return exists(entry) ? entry : qiv_section_init(file, entry, {});
}

qiv_section* qiv_make_section_with_flags(qiv_file& file, std::string_view name,
                                         qiv_section_flags flags) {
  if (file.output_started) return fail(qiv_error::invalid_operation);
  // A standard name counts as taken here, whereas qiv_make_section_old_way would lend the section.
  if (find_standard_section(name) != nullptr) return nullptr;
  qiv_section* entry = find_or_enter(file, name);
  return exists(entry) ? nullptr : qiv_section_init(file, entry, flags);
}

qiv_section* qiv_make_section(qiv_file& file, std::string_view name) {
  return qiv_make_section_with_flags(file, name, {});
}

qiv_section* qiv_make_section_anyway_with_flags(qiv_file& file, std::string_view name,
                                                qiv_section_flags flags) {
  if (file.output_started) return fail(qiv_error::invalid_operation);
  // Standard names get no special treatment: "*ABS*" makes an ordinary section of this file.
  qiv_section* entry = find_or_enter(file, name);
  if (exists(entry)) entry = enter_namesake(file.section_table, *entry);
  return qiv_section_init(file, entry, flags);
}

qiv_section* qiv_make_section_anyway(qiv_file& file, std::string_view name) {
  return qiv_make_section_anyway_with_flags(file, name, {});
}

qiv_section* qiv_get_section_by_name(qiv_file& file, std::string_view name) {
  return qiv_hash_lookup<qiv_section>(file.section_table, name);
}

qiv_section* qiv_get_next_section_by_name(qiv_file* input, const qiv_section& section) {
  for (auto* entry = section.next_in_bucket; entry != nullptr; entry = entry->next_in_bucket) {
    // A bucket also holds other names; comparing hashes first spares most string comparisons.
    if (entry->hash == section.hash && entry->key == section.name) {
      return static_cast<qiv_section*>(entry);
    }
  }
  // Steps on before searching, so `input` itself is not looked at again. A null `input` keeps the
  // search to the bucket.
  while (input != nullptr && (input = input->next_link_input) != nullptr) {
    if (qiv_section* found = qiv_get_section_by_name(*input, section.name)) return found;
  }
  return nullptr;
}

qiv_section* qiv_get_section_by_name_if(qiv_file& file, std::string_view name,
                                        qiv_section_test test) {
  qiv_section* section = qiv_get_section_by_name(file, name);
  while (section != nullptr && !test(*section))
    section = qiv_get_next_section_by_name(nullptr, *section);
  return section;
}

qiv_section* qiv_get_linker_section(qiv_file& file, std::string_view name) {
  return qiv_get_section_by_name_if(file, name, [](const qiv_section& section) {
    return section.flags.has(QIV_SECTION_LINKER_CREATED);
  });
}

qiv_section* qiv_sections_find_if(qiv_file& file, qiv_section_test test) {
  for (qiv_section& section : file.sections()) {
    if (test(section)) return &section;
  }
  return nullptr;
}

void qiv_map_over_sections(qiv_file& file, util::FunctionRef<void(qiv_section&)> visit) {
  uint32_t count = 0;
  for (qiv_section& section : file.sections()) {
    visit(section);
    ++count;
  }
  // A visitor must not take out a section already visited: with three visited and one removed, 3
  // is compared with 2, and the call aborts.
  if (count != file.section_count) _qiv_abort();
}

std::string qiv_get_unique_section_name(qiv_file& file, std::string_view stem, uint32_t* counter) {
  constexpr uint32_t last_number = 999999;
  uint32_t number = counter != nullptr ? *counter : 1;
  std::string name;
  do {
    if (number > last_number) _qiv_abort();
    // If ".text.1" is taken, ".text.2" is returned and the counter becomes 3. The name is not
    // reserved, and the caller must keep the string alive if a section is to use it.
    name = util::format("%s.%d", stem, number++);
  } while (qiv_get_section_by_name(file, name) != nullptr);
  if (counter != nullptr) *counter = number;
  return name;
}

void qiv_rename_section(qiv_section& section, std::string_view name) {
  // Name and table key must change together, because qiv_get_next_section_by_name compares one
  // with the other. The section needs an owner, which rules out the standard ones.
  section.name = name;
  qiv_hash_rename(section.owner->section_table, name, section);
}

bool qiv_set_section_size(qiv_section& section, qiv_size size) {
  // Having no owner, the standard sections are refused here too.
  if (section.owner == nullptr || section.owner->output_started) {
    return fail(qiv_error::invalid_operation);
  }
  section.size = size;
  return true;
}

void qiv_section_list_remove(qiv_section& section) {
  qiv_file& file = *section.owner;
  (section.prev != nullptr ? section.prev->next : file.first_section) = section.next;
  (section.next != nullptr ? section.next->prev : file.last_section) = section.prev;
  // The other indexes stay as they are. After removing the second of three sections, the next one
  // made gets index 2, the same as the third.
  --file.section_count;
}

void qiv_section_list_clear(qiv_file& file) {
  file.first_section = file.last_section = nullptr;
  file.section_count = 0;
  // Empties the buckets but keeps their number, so the table can be filled again. The entries
  // themselves are not freed here.
  std::fill(file.section_table.buckets.begin(), file.section_table.buckets.end(), nullptr);
  file.section_table.entry_count = 0;
}

bool _qiv_generic_new_section_hook(qiv_file& file, qiv_section& section) {
  qiv_symbol* symbol = qiv_make_empty_symbol(file);
  if (symbol == nullptr) return false;
  symbol->name = section.name;
  symbol->flags = QIV_SYMBOL_SECTION;
  symbol->section = &section;
  section.symbol = symbol;
  // Points at the section's member and not at the symbol, so relocations that go through it follow
  // a later change of symbol.
  section.symbol_ptr = &section.symbol;
  return true;
}

}  // namespace qiv
