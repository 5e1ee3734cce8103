/*
 * Implements the symbol operations that are too large or too rare to be inline, chiefly those on
 * names, sections and binding. Flags such as global, weak and function live in the library symbol,
 * which a mini record lacks and a full symbol may lack. Queries read a missing one as having no
 * flags, while changes to the binding create it through `symbol_library_symbol`. Name and section
 * are held on both sides, so the setters here update the two together.
 */
#include "assembler/symbols/symbol.h"

#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol_table.h"
#include "object-library/core/symbol.h"

namespace kel {
namespace {

// `set_binding` clears these as a group, so a symbol never keeps an old binding beside the new
// one.
constexpr qiv::qiv_symbol_flags binding_flags =
    qiv::QIV_SYMBOL_LOCAL | qiv::QIV_SYMBOL_GLOBAL | qiv::QIV_SYMBOL_WEAK;

// A view of the name as it was when the symbol became global; a later rename does not change it.
constinit std::string_view first_external;

// Looks without creating, so that a query leaves a mini record as it is.
qiv::qiv_symbol* existing_library_symbol(const symbol& sym) {
  return symbol_is_mini(sym) ? nullptr : sym.full->library_symbol;
}

qiv::qiv_symbol_flags library_flags(const symbol& sym) {
  const qiv::qiv_symbol* library_symbol = existing_library_symbol(sym);
  return library_symbol != nullptr ? library_symbol->flags : qiv::qiv_symbol_flags{};
}

void set_binding(symbol& sym, qiv::qiv_symbol_flags binding) {
  qiv::qiv_symbol_flags& flags = symbol_library_symbol(sym).flags;
  flags = flags.without(binding_flags) | binding;
}

// Having neither flag passes as well, as with a symbol that has no library symbol yet.
bool has_one_binding(qiv::qiv_symbol_flags flags) {
  return !flags.has_all(qiv::QIV_SYMBOL_LOCAL | qiv::QIV_SYMBOL_GLOBAL);
}

bool is_internal_name(std::string_view name) {
  for (const char c : name) {
    if (c == dollar_label_marker || c == fb_label_marker) return true;
  }
  return false;
}

}  // namespace

void S_SET_NAME(symbol& sym, std::string_view name) {
  name = save_symbol_name(name);
  sym.name = name.data();
  sym.name_length = static_cast<uint32_t>(name.size());
  if (qiv::qiv_symbol* library_symbol = existing_library_symbol(sym)) library_symbol->name = name;
}

void S_SET_SEGMENT(symbol& sym, qiv::qiv_section* section) {
  // Leaving early also lets a section symbol be given the section it already has, which the check
  // below would refuse.
  if (sym.section == section) return;
  kel_check(!symbol_is_section_symbol(sym));
  sym.section = section;
  if (qiv::qiv_symbol* library_symbol = existing_library_symbol(sym)) {
    library_symbol->section = section;
  }
}

std::optional<source_position> expr_symbol_where(const symbol& sym) {
  // The flag has to be tested first, because a mini record has no `full` to read the position
  // from.
  if (!sym.state.has(SYMBOL_OF_EXPRESSION)) return std::nullopt;
  return source_position{sym.full->file, sym.full->line};
}

// The offset counts from the start of `current_frag`, so the two must be set together. None of
// these calls converts a mini record.
void symbol_set_here(symbol& sym) {
  symbol_set_frag(sym, current_frag);
  S_SET_VALUE(sym, frag_current_offset());
  S_SET_SEGMENT(sym, current_section);
}

bool symbol_is_equated_reloc(const symbol& sym) {
  if (!symbol_is_equated(sym) || S_IS_WEAK(sym)) return false;
  // Resolution marks an equate that stays symbolic by naming its target twice.
  const bool stays_symbolic = symbol_is_resolved(sym) && sym.full->value.op_symbol != nullptr;
  // Before resolution there is no mark yet, and the section taken from the target decides.
  return stays_symbolic || !S_IS_DEFINED(sym) || S_IS_COMMON(sym);
}

bool S_IS_COMMON(const symbol& sym) {
  return !symbol_is_mini(sym) && qiv::qiv_is_common(sym.section);
}

bool S_IS_EXTERNAL(const symbol& sym) {
  const qiv::qiv_symbol_flags flags = library_flags(sym);
  kel_check(has_one_binding(flags));
  return flags.has(qiv::QIV_SYMBOL_GLOBAL);
}

bool S_IS_WEAK(const symbol& sym) {
  const symbol* target = &sym;
  while (S_IS_WEAKREFR(*target)) target = target->full->value.add_symbol;
  return library_flags(*target).has(qiv::QIV_SYMBOL_WEAK);
}

bool S_IS_FUNCTION(const symbol& sym) { return library_flags(sym).has(qiv::QIV_SYMBOL_FUNCTION); }

bool S_IS_DEBUG(const symbol& sym) { return library_flags(sym).has(qiv::QIV_SYMBOL_DEBUGGING); }

bool symbol_is_section_symbol(const symbol& sym) {
  return library_flags(sym).has(qiv::QIV_SYMBOL_SECTION);
}

// The order of the tests matters: register symbols are left out even if unnamed or for debugging,
// and a symbol of those two kinds is then kept before its name is looked at.
bool S_IS_LOCAL(const symbol& sym) {
  if (symbol_is_mini(sym)) return true;
  const qiv::qiv_symbol_flags flags = library_flags(sym);
  kel_check(has_one_binding(flags));
  if (sym.section == register_section) return true;
  if (settings.drop_local_absolute_symbols && sym.section == absolute_section &&
      !flags.has(qiv::QIV_SYMBOL_GLOBAL | qiv::QIV_SYMBOL_FILE)) {
    return true;
  }
  if (S_IS_UNNAMED(sym) || flags.has(qiv::QIV_SYMBOL_DEBUGGING)) return false;

  const std::string_view name = S_GET_NAME(sym);
  // The setting spares ordinary local labels only; names with a marker of numbered labels are left
  // out regardless.
  if (!settings.keep_local_symbols) {
    const qiv::qiv_symbol* library_symbol = existing_library_symbol(sym);
    if (library_symbol != nullptr && qiv::qiv_is_local_label(*output_file, *library_symbol)) {
      return true;
    }
    if (settings.mri_mode && name.starts_with("??")) return true;
  }
  return is_internal_name(name);
}

bool S_IS_REDEFINABLE(const symbol& sym) {
  return symbol_is_mini(sym) ? sym.fragment == &predefined_address_frag
                             : sym.section == register_section;
}

void S_SET_EXTERNAL(symbol& sym) {
  // Weak wins over global in either order: this leaves a weak symbol alone, and `S_SET_WEAK`
  // replaces a global binding.
  if (symbol_library_symbol(sym).flags.has(qiv::QIV_SYMBOL_WEAK)) return;
  if (symbol_is_section_symbol(sym)) return kel_warn("can't make section symbol global");
  if (sym.section == register_section) return kel_error("can't make register symbol global");
  set_binding(sym, qiv::QIV_SYMBOL_GLOBAL);
  if (first_external.empty() && !S_GET_NAME(sym).starts_with('.')) first_external = S_GET_NAME(sym);
}

void S_CLEAR_EXTERNAL(symbol& sym) {
  // Without a library symbol there is no binding to clear, and asking for one would convert a mini
  // record for nothing.
  if (existing_library_symbol(sym) == nullptr) return;
  if (!library_flags(sym).has(qiv::QIV_SYMBOL_WEAK)) set_binding(sym, qiv::QIV_SYMBOL_LOCAL);
}

void S_SET_WEAK(symbol& sym) {
  coff_set_weak(symbol_make_full(sym));
  set_binding(sym, qiv::QIV_SYMBOL_WEAK);
}

std::string_view first_external_name() { return first_external; }

// `to` gets a library symbol only if there is a flag to inherit.
void symbol_copy_attributes(symbol& to, symbol& from) {
  constexpr qiv::qiv_symbol_flags inherited =
      qiv::QIV_SYMBOL_FUNCTION | qiv::QIV_SYMBOL_OBJECT | qiv::QIV_SYMBOL_ALWAYS_RELOCATED;
  symbol_make_full(to);
  const qiv::qiv_symbol_flags flags = library_flags(symbol_make_full(from)) & inherited;
  if (!flags.empty()) symbol_library_symbol(to).flags |= flags;
  // The object format asked for the section to come from the target.
  if (to.full->format.has(FORMAT_GET_SECTION)) S_SET_SEGMENT(to, from.section);
}

// Call this after the value has been set to the target, since setting a value or a frag clears the
// alias flag. An alias already in use passes that mark on to its target.
void S_SET_WEAKREFR(symbol& sym) {
  symbol_make_full(sym).state.set(SYMBOL_WEAKREF_ALIAS);
  if (symbol_is_used(sym)) symbol_mark_used(*sym.full->value.add_symbol);
}

void S_SET_WEAKREFD(symbol& sym) {
  symbol_make_full(sym).state.set(SYMBOL_WEAKREF_TARGET);
  S_SET_WEAK(sym);
}

void S_CLEAR_WEAKREFD(symbol& sym) {
  if (!S_IS_WEAKREFD(sym)) return;
  sym.state.clear(SYMBOL_WEAKREF_TARGET);
  // If the symbol is no longer weak, its present binding is left alone.
  if (!library_flags(sym).has(qiv::QIV_SYMBOL_WEAK)) return;
  coff_clear_weak(sym);
  set_binding(sym, qiv::QIV_SYMBOL_LOCAL);
}

void symbol_set_library_symbol(symbol& sym, qiv::qiv_symbol& library_symbol) {
  if (symbol_is_section_symbol(symbol_make_full(sym))) return;
  sym.full->library_symbol = &library_symbol;
  // Assigned directly, because here the section comes from the library symbol. `S_SET_SEGMENT`
  // would refuse the change if that one is a section symbol.
  sym.section = library_symbol.section;
}

}  // namespace kel
