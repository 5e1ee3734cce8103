// The last pass over the symbols, in the order of the list. It settles their storage classes, and
// links each symbol that opens a scope (a function, a block, a structure) to the one that follows
// the scope's end.

#include <utility>
#include <vector>

#include "assembler/config/coff/line_numbers.h"
#include "assembler/config/coff/native_symbols.h"
#include "assembler/config/coff/weak_symbols.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {
namespace {

using qiv::coff_storage_class;
namespace coff_aux = qiv::coff_aux;

struct scope_state {
  symbol* coff_last_function = nullptr;  // its end has not been seen
  symbol* coff_last_bf = nullptr;
  symbol* coff_last_tag = nullptr;
  symbol* coff_pending_end = nullptr;  // its scope has ended, and it waits for the next symbol
  std::vector<symbol*> coff_block_stack;
};
scope_state scopes;

// A block that came before its symbol's definition is about that symbol.
bool merge_into_namesake(symbol& sym) {
  if (coff_has_flag(sym, COFF_FLAG_LOCAL | COFF_FLAG_SECTION_AUX) || !symbol_is_constant(sym) ||
      coff_get_storage_class(sym) == coff_storage_class::label) {
    return false;
  }
  symbol* namesake = symbol_find_exact(S_GET_NAME(sym), true);
  if (namesake == nullptr || namesake == &sym ||
      coff_get_storage_class(*namesake) != coff_storage_class::none ||
      coff_has_flag(*namesake, COFF_FLAG_CLASS_UNSTORED)) {
    return false;
  }
  coff_copy_symbol_attributes(sym, *namesake);
  return true;
}

// A local label that no relocation names is dropped from the table, so the class it would get
// need not be stored; most labels then never get entries at all.
bool is_dropped_unstored(symbol& sym) {
  return coff_has_flag(sym, COFF_FLAG_LOCAL) && !S_IS_EXTERNAL(sym) &&
         !symbol_is_used_in_reloc(sym) && coff_symbol_of(sym).native_entries == nullptr;
}

// Returns whether the symbol is wanted.
bool settle_visibility(symbol& sym) {
  bool wanted = true;
  if (!S_IS_DEFINED(sym) && !coff_has_flag(sym, COFF_FLAG_LOCAL)) {
    if (S_GET_VALUE(sym) != 0) kel_error("can't resolve value for symbol `%s'", S_GET_NAME(sym));
    wanted = !S_IS_WEAKREFD(sym);
    if (wanted) S_SET_EXTERNAL(sym);
  } else if (coff_get_storage_class(sym) == coff_storage_class::none) {
    if (is_dropped_unstored(sym)) {
      symbol_format_word(sym).set(COFF_FLAG_CLASS_UNSTORED);
      return wanted;
    }
    const bool is_label = S_GET_SEGMENT(sym) == text_section && !symbol_is_section_symbol(sym);
    coff_set_storage_class(sym, is_label ? coff_storage_class::label : coff_storage_class::static_);
  }
  return wanted;
}

symbol* track_block(symbol& marker) {
  if (S_GET_NAME(marker) == ".bb") {
    scopes.coff_block_stack.push_back(&marker);
    return nullptr;
  }
  if (scopes.coff_block_stack.empty()) {
    kel_warn("mismatched .eb");
    return nullptr;
  }
  symbol* begin = scopes.coff_block_stack.back();
  scopes.coff_block_stack.pop_back();
  return begin;
}

symbol* end_function(symbol& marker) {
  symbol* function = std::exchange(scopes.coff_last_function, nullptr);
  if (function == nullptr) kel_fatal("C_EFCN symbol for %s out of scope", S_GET_NAME(marker));
  coff_aux_of(*function).set(coff_aux::function_size, S_GET_VALUE(marker) - S_GET_VALUE(*function));
  return function;
}

// Returns the symbol whose scope this one ends, or null.
symbol* track_code_scopes(symbol& sym) {
  const coff_storage_class storage_class = coff_get_storage_class(sym);
  symbol* ended = storage_class == coff_storage_class::block ? track_block(sym) : nullptr;
  if (!S_IS_DEFINED(sym)) return ended;
  if (scopes.coff_last_function == nullptr && coff_has_flag(sym, COFF_FLAG_FUNCTION)) {
    scopes.coff_last_function = &sym;
    qiv::coff_aux_entry& aux = coff_add_aux(sym);
    aux.set(coff_aux::line_pointer, 0);
    aux.set(coff_aux::end_index, 0);
  }
  return storage_class == coff_storage_class::end_of_function ? end_function(sym) : ended;
}

// The library moves common, undefined and global data symbols to the end of the table.
bool keeps_its_position(symbol& sym) {
  if (symbol_library_symbol(sym).flags.has(qiv::QIV_SYMBOL_KEEP_POSITION)) return true;
  return S_IS_DEFINED(sym) && !S_IS_COMMON(sym) &&
         (!S_IS_EXTERNAL(sym) || coff_has_flag(sym, COFF_FLAG_FUNCTION));
}

void link_scope_ends(symbol& sym, bool wanted, symbol* ended) {
  const coff_storage_class storage_class = coff_get_storage_class(sym);
  if (coff_has_flag(sym, COFF_FLAG_TAG)) {
    scopes.coff_last_tag = &sym;
  } else if (storage_class == coff_storage_class::end_of_structure) {
    ended = scopes.coff_last_tag;
  }

  if (scopes.coff_pending_end != nullptr && wanted && keeps_its_position(sym)) {
    coff_set_aux_end_symbol(*std::exchange(scopes.coff_pending_end, nullptr), sym);
  }
  if (ended != nullptr) {
    if (const symbol* forgotten = std::exchange(scopes.coff_pending_end, ended)) {
      kel_warn("Warning: internal error: forgetting to set endndx of %s", S_GET_NAME(*forgotten));
    }
  }

  if (wanted && storage_class == coff_storage_class::function && S_GET_NAME(sym) == ".bf") {
    if (scopes.coff_last_bf != nullptr) coff_set_aux_end_symbol(*scopes.coff_last_bf, sym);
    scopes.coff_last_bf = &sym;
  }
}

// Most symbols are plain local labels, which the pass below would only drop. Such a label has no
// entries yet, so it has no storage class, opens no scope and is no weak alternate.
bool is_plain_dropped_label(symbol& sym) {
  constexpr format_word scope_flags = COFF_FLAG_PROCESS | COFF_FLAG_FUNCTION | COFF_FLAG_TAG;
  return coff_has_flag(sym, COFF_FLAG_LOCAL) && !coff_has_flag(sym, scope_flags) &&
         S_IS_DEFINED(sym) && !S_IS_DEBUG(sym) && !S_IS_WEAK(sym) && is_dropped_unstored(sym);
}

}  // namespace

bool coff_frob_symbol(symbol& sym) {
  if (&sym == &absolute_symbol) return true;
  coff_add_line_symbol(nullptr);
  if (is_plain_dropped_label(sym)) {
    symbol_format_word(sym).set(COFF_FLAG_CLASS_UNSTORED);
    coff_attach_line_table(sym);
    return true;
  }
  if (is_weak_alternate(sym) && !settle_weak_alternate(sym)) return true;

  // Only the linker knows where a weak alias of another weak symbol leads.
  if (symbol_is_equated(sym) && S_IS_WEAK(sym)) S_SET_SEGMENT(sym, undefined_section);

  if (!S_IS_DEFINED(sym) && !S_IS_WEAK(sym) &&
      coff_get_storage_class(sym) != coff_storage_class::static_) {
    coff_set_storage_class(sym, coff_storage_class::external);
  }

  bool wanted = true;
  symbol* ended = nullptr;
  if (!S_IS_DEBUG(sym)) {
    if (merge_into_namesake(sym)) return true;
    wanted = settle_visibility(sym);
    if (coff_has_flag(sym, COFF_FLAG_PROCESS)) ended = track_code_scopes(sym);
    if (S_IS_EXTERNAL(sym)) {
      coff_set_storage_class(sym, coff_storage_class::external);
    } else if (coff_has_flag(sym, COFF_FLAG_LOCAL)) {
      wanted = false;
    }
    if (coff_has_flag(sym, COFF_FLAG_FUNCTION)) {
      symbol_library_symbol(sym).flags.set(qiv::QIV_SYMBOL_FUNCTION);
    }
  }

  if (S_IS_WEAK(sym) && S_IS_COMMON(sym)) {
    kel_error("Symbol `%s' can not be both weak and common", S_GET_NAME(sym));
  }
  link_scope_ends(sym, wanted, ended);
  coff_attach_line_table(sym);
  return !wanted;
}

}  // namespace kel
