// Positions are compared by walking the frags between them. A walk ends at the first byte that it
// meets, and callers compare neighbours, so no frag is passed often.

#include "assembler/debug/code_position.h"

#include "assembler/fragments/subsection.h"
#include "assembler/symbols/symbol_table.h"
#include "utility-library/linked_range.h"

namespace kel {

// Finds the ends of a section, puts labels at positions in it and judges whether bytes lie between
// two positions. A section is a list of chains of frags, and the last frag of a chain is still
// open, so its size is read from the chain instead of the frag. A position stays a frag and an
// offset until `label_at` makes a symbol of it.
frag_position section_start(const qiv::qiv_section* section) {
  return {section_info_of(section)->first_chain->first_frag, 0};
}

frag_position section_end(const qiv::qiv_section* section) {
  const frag_chain* chain = section_info_of(section)->first_chain;
  while (chain->next != nullptr) chain = chain->next;
  return {chain->last_frag, frag_open_size(*chain)};
}

symbol& label_at(qiv::qiv_section* section, frag_position position) {
  return temp_label_new(section, position.fragment, position.unexpanded_offset());
}

// A frag without a successor must be the last of some chain in `section`. With the wrong section
// the search finds nothing and ends in an internal error.
kel_value get_frag_fix(const frag& fragment, const qiv::qiv_section* section) {
  if (fragment.next != nullptr) return fragment.fixed_size;
  for (const frag_chain& chain : util::linked(section_info_of(section)->first_chain)) {
    if (chain.last_frag == &fragment) return frag_open_size(chain);
  }
  kel_internal_error();
}

code_gap gap_between(frag_position from, frag_position to) {
  code_gap gap = code_gap::none;
  for (; from.fragment != to.fragment; from = {from.fragment->next, 0}) {
    const frag& passed = *from.fragment;
    if (passed.next == nullptr) return code_gap::undecided;
    if (passed.fixed_size > from.unexpanded_offset()) return code_gap::certain;
    // The walk goes on from here, because a later frag may still hold fixed bytes that make the
    // gap certain.
    if (has_variable_part(passed) ||
        !frag_insertions_from(passed, from.unexpanded_offset()).empty()) {
      gap = code_gap::undecided;
    }
  }
  return to.unexpanded_offset() != from.unexpanded_offset() ? code_gap::certain : gap;
}

}  // namespace kel
