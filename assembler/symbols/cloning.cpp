/*
 * Copies symbols so that an operand keeps the meaning it has now. `symbol_clone_forward_operands`
 * walks the operand's value under `freezing_rules`, whose `leave` step calls `symbol_clone` for a
 * forward reference and for a symbol whose operands were replaced. Outside a forward reference, a
 * symbol left unchanged is marked with the current era, and later walks stop at it.
 * `symbol_note_assignment` ends that era, so it has to be told of new values.
 */
#include "assembler/symbols/cloning.h"

#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/notes.h"
#include "assembler/output_file.h"
#include "assembler/symbols/operand_walk.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/symbols/symbol_table.h"
#include "object-library/core/target.h"

namespace kel {
namespace {

struct forward_search_state {
  // A search that found nothing holds until a symbol in use gets another value, which begins a new
  // era. In the last era nothing is remembered.
  uint16_t era = 1;
  bool era_used = false;
};

constinit forward_search_state searches;

void remember_empty_search(symbol& sym) {
  // Without a mark `era_used` stays false, so the counter never wraps round to a number that old
  // marks still carry.
  if (searches.era == UINT16_MAX) return;
  sym.searched_in_era = searches.era;
  searches.era_used = true;
}

void copy_library_symbol(symbol& clone, symbol& original) {
  qiv::qiv_symbol& from = *original.full->library_symbol;
  qiv::qiv_symbol& to = make_library_symbol(clone);
  to.flags = from.flags.without(qiv::QIV_SYMBOL_SECTION);
  clone.full->library_symbol = &to;
  output_file->target->_copy_private_symbol_data(*output_file, from, *output_file, to);
  coff_symbol_clone_hook(clone, original);
}

void make_shadow(symbol& sym) {
  S_CLEAR_EXTERNAL(sym);
  sym.full->next = sym.full->previous = &sym;
}

// An assignment replaces a volatile symbol by a clone, which only its name leads to.
symbol* current_instance(symbol* sym) {
  if (sym == nullptr || !S_IS_VOLATILE(*sym)) return sym;
  symbol* current = symbol_find_exact_name(S_GET_NAME(*sym));
  return current != nullptr ? current : sym;
}

// Inside a forward reference, operands mean what their names mean now.
template <bool InsideForward>
struct freezing_rules {
  using result = symbol*;

  static std::optional<symbol*> known(symbol& sym) {
    if (&sym == &dot_symbol) return &temp_symbol_here();
    if (symbol_is_mini(sym)) return &sym;
    if constexpr (!InsideForward) {
      if (S_IS_FORWARD_REF(sym)) return OperandWalk<freezing_rules<true>>::run(sym);
      if (sym.searched_in_era == searches.era) return &sym;
    }
    const bool is_compound = sym.section == expression_section || S_IS_FORWARD_REF(sym);
    // A symbol already being resolved closes a circle, so its operands are taken as they stand
    // instead of being walked again.
    if (is_compound && !sym.state.has(SYMBOL_RESOLVING)) return std::nullopt;
    const expression value = enter(sym);
    return leave(sym, value, value.add_symbol, value.op_symbol);
  }

  static expression enter(symbol& sym) {
    expression value = sym.full->value;
    if (InsideForward) {
      value.add_symbol = current_instance(value.add_symbol);
      value.op_symbol = current_instance(value.op_symbol);
    }
    return value;
  }

  static symbol* leave(symbol& sym, const expression&, symbol* left, symbol* right) {
    const expression& value = sym.full->value;
    // The comparison is with the stored value, not with what `enter` returned, so an operand
    // swapped by `current_instance` also counts as a change and forces a copy.
    if (!S_IS_FORWARD_REF(sym) && left == value.add_symbol && right == value.op_symbol) {
      if (!InsideForward) remember_empty_search(sym);
      return &sym;
    }
    symbol& copy = symbol_clone(sym, false);
    // The clone takes over the state bits of a symbol that may be in the middle of this walk.
    copy.state.clear(SYMBOL_RESOLVING);
    copy.full->value.add_symbol = left;
    copy.full->value.op_symbol = right;
    return &copy;
  }
};

}  // namespace

symbol& symbol_clone(symbol& original, bool replace) {
  kel_check(&original != &dot_symbol);
  symbol& clone = *notes_new<symbol>(symbol_make_full(original));
  // Eras start at 1, so 0 matches none and the clone is searched afresh.
  clone.searched_in_era = 0;
  clone.full = notes_new<full_symbol>(*original.full);
  if (original.full->library_symbol != nullptr) copy_library_symbol(clone, original);

  if (replace) {
    if (symbol_is_listed(original)) {
      symbol_insert(clone, original);
      symbol_remove(original);
    }
    symbol_hash_insert(clone);
  }
  // Comes after the list work, because it overwrites the links that `symbol_insert` and
  // `symbol_remove` may need.
  make_shadow(replace ? original : clone);
  return clone;
}

symbol* symbol_clone_forward_operands(symbol& sym, bool is_forward) {
  if (is_forward) return OperandWalk<freezing_rules<true>>::run(sym);
  return OperandWalk<freezing_rules<false>>::run(sym);
}

void S_SET_FORWARD_REF(symbol& sym) {
  symbol_make_full(sym).state.set(SYMBOL_FORWARD_REF);
  forward_symbols_exist = true;
}

void symbol_note_assignment(const symbol& sym) {
  // Assignments with no mark between them share one era: after a mark in era 5 the first moves to
  // 6, and the next stays there.
  if (symbol_is_used(sym) && std::exchange(searches.era_used, false)) ++searches.era;
}

}  // namespace kel
