// All the tables are entered into one hash table at start-up.

#include "assembler/directives/directive_table.h"

#include <optional>

#include "assembler/config/coff/hooks.h"
#include "assembler/config/x86/hooks.h"
#include "assembler/debug/call_frames.h"
#include "assembler/directives/standard_directives.h"
#include "assembler/driver/settings.h"
#include "assembler/input/cursor.h"
#include "assembler/messages/messages.h"
#include "assembler/name_table.h"
#include "assembler/name_words.h"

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

// The first table can be overridden by none, so a name that it holds twice is a mistake.
void insert_first_table(pseudo_op_table table, std::string_view title) {
  pseudo_op_insert(table);
  if (util::hash_table_element_count(*directive_hash) != table.size()) {
    kel_fatal("error constructing %s pseudo-op table", title);
  }
}

}  // namespace

void pseudo_op_tables_begin() {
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
}

[[gnu::flatten]] const pseudo_op_entry* pseudo_op_find(std::string_view name) {
  return util::hash_table_find(*directive_hash, name);
}

void read_print_statistics(std::FILE* stream) {
  print_hash_statistics(stream, "pseudo-op table", *directive_hash);
}

}  // namespace kel
