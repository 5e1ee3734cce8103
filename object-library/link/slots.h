// Fills the link slots of a target vector:
//
//   constexpr qiv_target vector = with_generic_linker({.name = "srec", ...});

#pragma once

#include "object-library/core/target.h"
#include "object-library/link/final_link.h"
#include "object-library/link/input_symbols.h"
#include "object-library/link/link_once.h"
#include "object-library/link/relocated_contents.h"
#include "object-library/link/services.h"

namespace qiv {

// For a format with a linker of its own, which names `_link_hash_table_create`,
// `_link_add_symbols`,
// `_final_link`, `_gc_sections` and `_section_already_linked` itself.
constexpr qiv_target with_link_services(qiv_target target) {
  target._get_relocated_section_contents = qiv_generic_get_relocated_section_contents;
  target._relax_section = qiv_generic_relax_section;
  target._link_just_syms = _qiv_generic_link_just_syms;
  target._lookup_section_flags = qiv_generic_lookup_section_flags;
  target._merge_sections = _qiv_stub_true;
  target._define_common_symbol = qiv_generic_define_common_symbol;
  target._define_start_stop = qiv_generic_define_start_stop;
  return target;
}

constexpr qiv_target with_generic_linker(qiv_target target) {
  target._link_hash_table_create = _qiv_generic_link_hash_table_create;
  target._link_add_symbols = _qiv_generic_link_add_symbols;
  target._final_link = _qiv_generic_final_link;
  target._gc_sections = _qiv_stub_true;
  target._section_already_linked = _qiv_generic_section_already_linked;
  return with_link_services(target);
}

// For a format that cannot take part in a link: even the questions about its sections fail.
constexpr qiv_target with_no_linker(qiv_target target) {
  target._link_split_section = _qiv_stub_invalid;
  target._is_group_section = _qiv_stub_invalid;
  target._group_name = _qiv_stub_invalid;
  target._discard_group = _qiv_stub_invalid;
  return target;
}

}  // namespace qiv
