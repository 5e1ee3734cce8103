#include "assembler/symbols/labels.h"

#include "assembler/fragments/subsection.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {
namespace {

symbol& define_new_label(std::string_view name, const symbol_search& where) {
  if (starts_as_mini_record(name)) {
    return local_symbol_create(name, current_section, current_frag, frag_current_offset(), where);
  }
  symbol& sym = symbol_create_listed(name, current_section, current_frag, frag_current_offset());
  symbol_hash_insert(sym, where);
  return sym;
}

// A symbol that has a size but no place yet. In ".data" it becomes initialised data; elsewhere it
// can only grow.
void define_sized_symbol(symbol& sym) {
  const bool awaits_storage =
      !S_IS_DEBUG(sym) && (!S_IS_DEFINED(sym) || S_IS_COMMON(sym)) && S_IS_EXTERNAL(sym);
  const bool section_suits = current_section == data_section || current_section == bss_section ||
                             current_section == sym.section;
  if (!(awaits_storage || sym.section == bss_section) || !section_suits) {
    kel_error("symbol `%s' is already defined as \"%s\"/%s%ld", S_GET_NAME(sym), sym.section->name,
              "", S_GET_VALUE(sym));
  } else if (current_section == data_section) {
    symbol_set_here(sym);
  } else if (frag_current_offset() > S_GET_VALUE(sym)) {
    S_SET_VALUE(sym, frag_current_offset());
  }
}

// A listing starts a frag at each line, so the same place may lie in another frag.
bool is_defined_here(symbol& sym) {
  if (sym.section != current_section ||
      !frag_positions_may_be_fixed(*sym.fragment, *current_frag)) {
    return false;
  }
  const kel_value value = S_GET_VALUE(sym);
  const std::optional<kel_value> distance =
      frag_position_distance(*sym.fragment, value, *current_frag, frag_current_offset());
  return distance && *distance == 0;
}

// A local label that was named before it is defined stays a mini record: only a full symbol can
// have the format's flags, and it would cost a full symbol for every such label to look at them. It
// keeps the place in the list that it would have taken as one.
symbol& define_known_label(symbol& sym) {
  S_CLEAR_WEAKREFR(sym);
  if (symbol_is_mini(sym)) {
    local_symbol_keep_place(sym);
  } else if (symbol_format_word(sym).has(FORMAT_GET_SECTION)) {
    symbol_set_here(sym);
  }

  if (S_IS_VOLATILE(sym)) {
    symbol& successor = symbol_clone(sym, true);
    S_CLEAR_VOLATILE(successor);
    symbol_set_value_expr(successor, constant_expression(0));
    symbol_set_here(successor);
    return successor;
  }
  if ((!S_IS_DEFINED(sym) && !symbol_is_equated(sym)) || S_IS_COMMON(sym)) {
    if (S_GET_VALUE(sym) == 0) {
      symbol_set_here(sym);
    } else {
      define_sized_symbol(sym);
    }
    return sym;
  }
  if (is_defined_here(sym)) return sym;

  report_already_defined(S_GET_NAME(sym));
  symbol& second = symbol_clone(sym, false);
  symbol_set_here(second);
  return second;
}

}  // namespace

symbol& symbol_define_label(std::string_view name) {
  const symbol_search search = symbol_search_name(name);
  symbol& label =
      search.found != nullptr ? define_known_label(*search.found) : define_new_label(name, search);
  if (pending_common_symbol != nullptr) {
    place_in_common_block(label, *pending_common_symbol, S_GET_VALUE(*pending_common_symbol));
  }
  return label;
}

void place_in_common_block(symbol& label, symbol& block, kel_value offset) {
  symbol_set_value_expr(label, symbol_expression(block, offset));
  symbol_set_frag(label, &zero_address_frag);
  S_SET_SEGMENT(label, expression_section);
  symbol_mark_mri_common(label);
}

void report_already_defined(std::string_view name) {
  kel_error("symbol `%s' is already defined", name);
}

}  // namespace kel
