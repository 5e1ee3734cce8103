// Link orders: the driver's description of an output section as a list of pieces, and the ways of
// carrying one out that all linkers share.

#pragma once

#include "object-library/link/context.h"

namespace qiv {

enum class link_order_type : uint8_t {
  undefined,
  indirect,  // an input section, relocated
  data,      // a fill
  section_reloc,
  symbol_reloc,
};

struct link_order_reloc {
  qiv_reloc_code code = QIV_RELOC_UNINITIALIZED;
  qiv_section* section = nullptr;  // an output section
  std::string_view symbol_name;
  qiv_vma addend = 0;
};

struct link_order {
  link_order* next = nullptr;
  link_order_type type = link_order_type::undefined;
  qiv_vma offset = 0;  // in the output section
  qiv_size size = 0;

  // One of these, by the type.
  qiv_section* input_section = nullptr;
  Bytes pattern;  // repeated; when it is empty, the architecture's own fill is used
  link_order_reloc reloc;

  bool is_reloc() const {
    return type == link_order_type::section_reloc || type == link_order_type::symbol_reloc;
  }
};

inline util::LinkedRange<link_order> link_orders(const qiv_section& section) {
  return util::linked(section.map_head);
}

// An undefined order at the end of the section's list.
link_order* qiv_new_link_order(qiv_file& output, qiv_section& section);

uint32_t _qiv_count_link_order_relocs(link_order* first);

// Sets `linker_mark` on every input section that an order names.
void link_mark_input_sections(qiv_file& output);

// For a format's own linker: carries out a fill, or copies a section of an input of another format.
bool _qiv_default_link_order(qiv_file& output, qiv_link_context& context, qiv_section& section,
                             link_order& order);

// With `generic_linker`, the input's symbols already have their final values.
bool generic_indirect_link_order(qiv_file& output, qiv_link_context& context, qiv_section& section,
                                 link_order& order, bool generic_linker);

// Writes the addend of a relocation order into the section's contents, and reports an overflow.
bool link_order_store_addend(qiv_file& output, qiv_link_context& context, qiv_section& section,
                             const link_order& order, const reloc_howto& howto);

bool _qiv_generic_reloc_link_order(qiv_file& output, qiv_link_context& context,
                                   qiv_section& section, link_order& order);

// Gives a symbol the section and the value that the link has settled on.
void set_symbol_from_hash(qiv_symbol& symbol, const qiv_link_hash_entry& entry);

}  // namespace qiv
