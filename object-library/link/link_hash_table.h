// The symbol table of a link: one entry for each global name, typed by what is known of it so far.
// The table belongs to the output file and goes when that is closed. A format with a linker of its
// own derives its table and its entries from these.

#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "object-library/core/hash_table.h"

namespace qiv {

enum class qiv_link_hash_type : uint8_t {
  fresh,  // looked up, and no more
  undefined,
  weak_undefined,
  defined,
  weak_defined,
  common,
  indirect,  // another name for `target`
  warning,   // stands in the table in place of `target`, the real entry
};

struct link_common_info {
  uint32_t alignment_power = 0;
  qiv_section* section = nullptr;  // receives the symbol when it is allocated
};

struct qiv_link_hash_entry : qiv_hash_entry {
  qiv_link_hash_type kind = qiv_link_hash_type::fresh;
  bool referenced_by_object = false;  // these four are set by the driver
  bool referenced_by_dynamic = false;
  bool made_by_linker = false;
  bool defined_by_script = false;  // yields to any definition from an input

  // An entry stays on the undefined list when it gets defined. One that is referenced only after
  // that points at itself.
  qiv_link_hash_entry* next_undefined = nullptr;

  // Of the rest, only the fields of its kind have a meaning.
  qiv_file* referencing_file = nullptr;
  qiv_section* def_section = nullptr;
  qiv_vma def_value = 0;  // relative to the section
  qiv_size common_size = 0;
  link_common_info common_info;
  qiv_link_hash_entry* target = nullptr;
  std::optional<std::string_view> warning_text;  // until it has been given

  // These two count the weak kind too.
  bool is_defined() const {
    return kind == qiv_link_hash_type::defined || kind == qiv_link_hash_type::weak_defined;
  }
  bool is_undefined() const {
    return kind == qiv_link_hash_type::undefined || kind == qiv_link_hash_type::weak_undefined;
  }

  bool is_alias() const {
    return kind == qiv_link_hash_type::indirect || kind == qiv_link_hash_type::warning;
  }

  // Whether an archive is searched for it.
  bool wants_definition() const {
    return kind == qiv_link_hash_type::undefined || kind == qiv_link_hash_type::common;
  }

  qiv_link_hash_entry& behind_warning() {
    return kind == qiv_link_hash_type::warning ? *target : *this;
  }

  // The entry at the end of the chain of aliases, which never loops.
  qiv_link_hash_entry& resolved() {
    qiv_link_hash_entry* entry = this;
    while (entry->is_alias()) entry = entry->target;
    return *entry;
  }
};

struct generic_link_hash_entry : qiv_link_hash_entry {
  bool output_written = false;
  qiv_symbol* output_symbol = nullptr;
};

// The output's target makes the table and each input's target adds to it, so a format must look
// before it takes the entries for its own.
enum class link_table_kind : uint8_t { generic, aout, coff };

struct qiv_link_hash_table : qiv_hash_table {
  virtual ~qiv_link_hash_table() = default;

  link_table_kind table_kind = link_table_kind::generic;
  qiv_link_hash_entry* undefined_head = nullptr;
  qiv_link_hash_entry* undefined_tail = nullptr;
  std::vector<std::string_view> names_by_age;  // an archive search reads what is new to it here
  void (*free_operation)(qiv_file& output) = nullptr;
};

// Readies a table, whose entries come from `qiv_hash_newfunc<Entry>`, and hands it to the output.
qiv_link_hash_table* _qiv_link_hash_table_init(std::unique_ptr<qiv_link_hash_table> table,
                                               qiv_file& output,
                                               qiv_hash_table::entry_constructor make_entry,
                                               link_table_kind kind);
qiv_link_hash_table* _qiv_generic_link_hash_table_create(qiv_file& output);
void _qiv_generic_link_hash_table_free(qiv_file& output);

// Whether a look-up goes on through aliases.
enum class link_follow : bool { no, yes };

qiv_link_hash_entry* qiv_link_hash_lookup(qiv_link_hash_table* table, std::string_view name,
                                          qiv_lookup mode, link_follow follow);

// The look-up for a reference. For a wrapped name "x", "x" means "__wrap_x" and "__real_x" means
// "x".
qiv_link_hash_entry* qiv_wrapped_link_hash_lookup(const qiv_file& file,
                                                  const qiv_link_context& context,
                                                  std::string_view name, qiv_lookup mode,
                                                  link_follow follow);

// From the entry of "__wrap_x" to that of "x", if there is one. Any other entry gives itself.
qiv_link_hash_entry* unwrap_link_hash_lookup(const qiv_link_context& context, const qiv_file& file,
                                             qiv_link_hash_entry& entry);

// Visits the real entries, not their warnings, until `visit` returns false; tells whether it saw
// all.
bool qiv_link_hash_traverse(qiv_link_hash_table& table,
                            util::FunctionRef<bool(qiv_link_hash_entry&)> visit);

void qiv_link_add_undef(qiv_link_hash_table& table, qiv_link_hash_entry& entry);

// Takes the entries that a driver has made fresh or weak off the undefined list.
void qiv_link_repair_undef_list(qiv_link_hash_table& table);

inline bool link_names_hold(qiv_hash_table* names, std::string_view name) {
  return names != nullptr && qiv_hash_lookup(*names, name) != nullptr;
}

}  // namespace qiv
