// The one way into the link's symbol table. What happens when a symbol meets the entry of its name
// depends only on the kinds of the two, and is a table.

#pragma once

#include "object-library/link/context.h"

namespace qiv {

// A global symbol as an input offers it.
struct link_symbol {
  std::string_view name;
  qiv_symbol_flags flags;
  qiv_section* section = nullptr;
  qiv_vma value = 0;        // of a common symbol, its size
  std::string_view string;  // the target of an indirect symbol, or the text of a warning
  bool copy = false;        // the texts do not outlive the table
  bool collect = false;     // the driver is told the names of global constructors and destructors
};

// Returns the entry that now stands in the table for the name, or null. `known` spares the look-up.
qiv_link_hash_entry* _qiv_generic_link_add_one_symbol(qiv_link_context& context, qiv_file& file,
                                                      const link_symbol& symbol,
                                                      qiv_link_hash_entry* known = nullptr);

// Makes the entry a common symbol that `file` will hold, aligned by its size. `section` is the
// common section that the symbol came in.
[[nodiscard]] bool link_make_common(qiv_link_hash_entry& entry, qiv_file& file,
                                    qiv_section& section, qiv_size size);

// Only an object that holds nothing but a compiler's intermediate code has this symbol.
bool is_slim_object_marker(std::string_view name);
void report_missing_plugin(const qiv_file& file);

}  // namespace qiv
