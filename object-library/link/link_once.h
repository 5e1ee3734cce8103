// Link-once sections: of all those with one name only the first is kept. The names are remembered
// in one table for the process, which the driver makes before it reads the inputs.

#pragma once

#include "object-library/link/context.h"

namespace qiv {

struct already_linked_node {
  already_linked_node* next = nullptr;
  qiv_section* section = nullptr;
};

struct already_linked_entry : qiv_hash_entry {
  already_linked_node* first = nullptr;  // the newest
};

[[nodiscard]] bool qiv_section_already_linked_table_init();
void qiv_section_already_linked_table_free();

// The entry is made if need be. The name must outlive the table.
already_linked_entry* qiv_section_already_linked_table_lookup(std::string_view name);
[[nodiscard]] bool qiv_section_already_linked_table_insert(already_linked_entry& entry,
                                                           qiv_section& section);
void qiv_section_already_linked_table_traverse(
    util::FunctionRef<bool(already_linked_entry&)> visit);

// Enters the first section of its kind. Without an entry, or without memory, it ends the link.
void link_record_first_section(already_linked_entry* entry, qiv_section& section,
                               qiv_link_context& context);

// These two tell whether the section has been discarded.
bool _qiv_generic_section_already_linked(qiv_file& file, qiv_section& section,
                                         qiv_link_context& context);
bool _qiv_handle_already_linked(qiv_section& duplicate, already_linked_node& kept,
                                qiv_link_context& context);

}  // namespace qiv
