// The symbol record and everything that reads or changes one. Most of a compiler's labels never
// need more than a place, so a local label starts as a mini record: a `symbol` without a
// `full_symbol`. An operation that needs more converts it in place, which also puts it on the
// symbol list; a query answers for a mini record without converting it.

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "assembler/expression_record.h"
#include "assembler/messages/messages.h"
#include "object-library/core/section.h"
#include "object-library/core/symbol.h"
#include "utility-library/flag_set.h"

namespace kel {

struct frag;

using symbol_state = util::FlagSet<struct symbol_state_tag, uint16_t>;
inline constexpr symbol_state SYMBOL_WRITTEN{0x002};
inline constexpr symbol_state SYMBOL_RESOLVED{0x004};   // the value is final
inline constexpr symbol_state SYMBOL_RESOLVING{0x008};  // a walk over values is inside this one
inline constexpr symbol_state SYMBOL_USED_IN_RELOC{0x010};
inline constexpr symbol_state SYMBOL_USED{0x020};
inline constexpr symbol_state SYMBOL_VOLATILE{0x040};     // may be assigned again
inline constexpr symbol_state SYMBOL_FORWARD_REF{0x080};  // each use takes a copy
inline constexpr symbol_state SYMBOL_MRI_COMMON{0x100};
inline constexpr symbol_state SYMBOL_WEAKREF_ALIAS{0x200};
inline constexpr symbol_state SYMBOL_WEAKREF_TARGET{0x400};  // and not referred to otherwise
inline constexpr symbol_state SYMBOL_OF_EXPRESSION{0x800};   // made by `expr_build_symbol`
inline constexpr symbol_state SYMBOL_NEGATIVE{0x1000};  // the 33rd bit of a mini record's value

// The object format's word of flags. The core reads only this one: the symbol takes its section
// from its next definition, or from the symbol that it is equated to.
using format_word = util::FlagSet<struct format_word_tag>;
inline constexpr format_word FORMAT_GET_SECTION{0x400000};

// What a full symbol has beyond a mini record.
struct full_symbol {
  expression value;
  qiv::qiv_symbol* library_symbol = nullptr;  // an expression symbol gets one only on demand
  symbol* next = nullptr;
  symbol* previous = nullptr;
  format_word format;
  uint32_t line = 0;  // where an expression symbol was made
  const char* file = nullptr;
  uint32_t list_place = 0;  // see symbol_list.h
};

// Outside this folder, use the functions below and not the fields.
struct symbol {
  symbol_state state;
  uint16_t searched_in_era = 0;  // when no forward reference was found in its value
  uint32_t name_hash = 0;
  const char* name = nullptr;  // ends in a NUL; null for no name
  uint32_t name_length = 0;
  union {
    kel_value local_value = 0;  // of a mini record: within the frag until it is resolved
    uint32_t walk_slot;         // of a full symbol: see operand_walk.h
  };
  frag* fragment = nullptr;
  qiv::qiv_section* section = nullptr;  // the library symbol's follows it
  full_symbol* full = nullptr;
};

// Makes a mini record a full symbol, at the end of the symbol list.
symbol& local_symbol_convert(symbol& mini);

inline bool symbol_is_mini(const symbol& sym) { return sym.full == nullptr; }
inline symbol* symbol_full_record(symbol& sym) { return symbol_is_mini(sym) ? nullptr : &sym; }
inline symbol& symbol_make_full(symbol& sym) {
  return symbol_is_mini(sym) ? local_symbol_convert(sym) : sym;
}
inline bool symbol_same(const symbol& a, const symbol& b) { return &a == &b; }

// Name, section and frag.

inline std::string_view S_GET_NAME(const symbol& sym) { return {sym.name, sym.name_length}; }
inline bool S_IS_UNNAMED(const symbol& sym) { return sym.name == nullptr; }
void S_SET_NAME(symbol& sym, std::string_view name);  // the name is copied

inline qiv::qiv_section* S_GET_SEGMENT(const symbol& sym) { return sym.section; }
void S_SET_SEGMENT(symbol& sym, qiv::qiv_section* section);

inline frag* symbol_frag(const symbol& sym) { return sym.fragment; }
inline void symbol_set_frag(symbol& sym, frag* fragment) {
  sym.fragment = fragment;
  sym.state.clear(SYMBOL_WEAKREF_ALIAS);
}

// The value.

// Provisional until `symbol_values_final` is set. Once it is, most symbols that are asked are mini
// records that hold their address, which is answered without a call.
kel_value symbol_get_value(symbol& sym);
inline kel_value S_GET_VALUE(symbol& sym) {
  const bool holds_address = symbol_is_mini(sym) && sym.state.has(SYMBOL_RESOLVED);
  return holds_address ? sym.local_value : symbol_get_value(sym);
}

inline void S_SET_VALUE(symbol& sym, kel_value value) {
  if (symbol_is_mini(sym)) {
    sym.local_value = value;
    return;
  }
  sym.full->value.op = expr_op::constant;
  sym.full->value.add_number = value;
  sym.full->value.is_unsigned = false;
  sym.state.clear(SYMBOL_WEAKREF_ALIAS);
}

inline expression& symbol_value_expression(symbol& sym) {
  return symbol_make_full(sym).full->value;
}

inline void symbol_set_value_expr(symbol& sym, const expression& value) {
  symbol_value_expression(sym) = value;
  sym.state.clear(SYMBOL_WEAKREF_ALIAS);
}

// A constant keeps its 33rd bit, so that it is widened as the number that was written.
inline void symbol_set_constant(symbol& sym, const expression& constant) {
  if (!symbol_is_mini(sym)) return symbol_set_value_expr(sym, constant);
  sym.local_value = constant.add_number;
  sym.state.set(SYMBOL_NEGATIVE, constant.extra_bit);
}

inline bool symbol_is_negative(const symbol& sym) {
  return symbol_is_mini(sym) ? sym.state.has(SYMBOL_NEGATIVE) : sym.full->value.extra_bit;
}

inline kel_value* symbol_add_number_ptr(symbol& sym) {
  return symbol_is_mini(sym) ? &sym.local_value : &sym.full->value.add_number;
}

inline bool symbol_is_constant(const symbol& sym) {
  return symbol_is_mini(sym) || sym.full->value.op == expr_op::constant;
}

inline bool symbol_is_equated(const symbol& sym) {
  return !symbol_is_mini(sym) && sym.full->value.op == expr_op::symbol;
}

// Whether relocations must name the symbol that this one is equated to.
bool symbol_is_equated_reloc(const symbol& sym);

// Defines the symbol at the current location.
void symbol_set_here(symbol& sym);

// Where `expr_build_symbol` made the symbol, if it did.
std::optional<source_position> expr_symbol_where(const symbol& sym);

// Kind and visibility.

inline bool S_IS_DEFINED(const symbol& sym) { return !qiv::qiv_is_undefined(sym.section); }
bool S_IS_COMMON(const symbol& sym);
bool S_IS_EXTERNAL(const symbol& sym);
bool S_IS_WEAK(const symbol& sym);  // looks through weak-reference aliases
bool S_IS_FUNCTION(const symbol& sym);
bool S_IS_DEBUG(const symbol& sym);
bool S_IS_LOCAL(const symbol& sym);  // whether it is left out of the object
bool S_IS_REDEFINABLE(const symbol& sym);
bool symbol_is_section_symbol(const symbol& sym);

// Whether references must stay relocations. With `strict`, those to a weak symbol must too. Every
// difference of two symbols asks it, so it is inline.
inline bool S_FORCE_RELOC(const symbol& sym, bool strict) {
  const qiv::qiv_symbol* library_symbol = symbol_is_mini(sym) ? nullptr : sym.full->library_symbol;
  const qiv::qiv_symbol_flags flags =
      library_symbol != nullptr ? library_symbol->flags : qiv::qiv_symbol_flags{};
  return (strict && flags.has(qiv::QIV_SYMBOL_WEAK)) ||
         flags.has(qiv::QIV_SYMBOL_ALWAYS_RELOCATED) || !S_IS_DEFINED(sym) ||
         qiv::qiv_is_common(sym.section);
}

void S_SET_EXTERNAL(symbol& sym);
void S_CLEAR_EXTERNAL(symbol& sym);
void S_SET_WEAK(symbol& sym);

// The first name made global that does not begin with a dot; empty until there is one.
std::string_view first_external_name();

// Gives `to` what an equate inherits from its target.
void symbol_copy_attributes(symbol& to, symbol& from);

// State flags. A mini record has none of these but SYMBOL_RESOLVED.

inline bool S_IS_WEAKREFR(const symbol& sym) { return sym.state.has(SYMBOL_WEAKREF_ALIAS); }
void S_SET_WEAKREFR(symbol& sym);
inline void S_CLEAR_WEAKREFR(symbol& sym) { sym.state.clear(SYMBOL_WEAKREF_ALIAS); }

inline bool S_IS_WEAKREFD(const symbol& sym) { return sym.state.has(SYMBOL_WEAKREF_TARGET); }
void S_SET_WEAKREFD(symbol& sym);
void S_CLEAR_WEAKREFD(symbol& sym);

inline bool S_IS_VOLATILE(const symbol& sym) { return sym.state.has(SYMBOL_VOLATILE); }
inline void S_SET_VOLATILE(symbol& sym) { symbol_make_full(sym).state.set(SYMBOL_VOLATILE); }
inline void S_CLEAR_VOLATILE(symbol& sym) { sym.state.clear(SYMBOL_VOLATILE); }

inline bool S_IS_FORWARD_REF(const symbol& sym) { return sym.state.has(SYMBOL_FORWARD_REF); }
void S_SET_FORWARD_REF(symbol& sym);

inline bool symbol_is_used(const symbol& sym) {
  return symbol_is_mini(sym) || sym.state.has(SYMBOL_USED);
}
inline void symbol_mark_used(symbol& sym) {
  for (symbol* link = &sym; !symbol_is_mini(*link); link = link->full->value.add_symbol) {
    link->state.set(SYMBOL_USED);
    if (!S_IS_WEAKREFR(*link)) return;
  }
}
inline void symbol_clear_used(symbol& sym) { symbol_make_full(sym).state.clear(SYMBOL_USED); }

inline bool symbol_is_used_in_reloc(const symbol& sym) {
  return sym.state.has(SYMBOL_USED_IN_RELOC);
}
inline void symbol_mark_reloc_use(symbol& sym) {
  symbol_make_full(sym).state.set(SYMBOL_USED_IN_RELOC);
}
inline void symbol_clear_reloc_use(symbol& sym) { sym.state.clear(SYMBOL_USED_IN_RELOC); }

inline bool symbol_is_mri_common(const symbol& sym) { return sym.state.has(SYMBOL_MRI_COMMON); }
inline void symbol_mark_mri_common(symbol& sym) {
  symbol_make_full(sym).state.set(SYMBOL_MRI_COMMON);
}
inline void symbol_clear_mri_common(symbol& sym) { sym.state.clear(SYMBOL_MRI_COMMON); }

inline bool symbol_is_written(const symbol& sym) { return sym.state.has(SYMBOL_WRITTEN); }
inline void symbol_mark_written(symbol& sym) {
  if (!symbol_is_mini(sym)) sym.state.set(SYMBOL_WRITTEN);
}
inline void symbol_clear_written(symbol& sym) { sym.state.clear(SYMBOL_WRITTEN); }

inline bool symbol_is_resolved(const symbol& sym) { return sym.state.has(SYMBOL_RESOLVED); }
inline void symbol_mark_resolved(symbol& sym) { sym.state.set(SYMBOL_RESOLVED); }

// A clone that is on no list: it only keeps an old value for the expressions that refer to it.
inline bool symbol_is_shadow(const symbol& sym) {
  return !symbol_is_mini(sym) && sym.full->next == &sym;
}

// The library's side. Change the section of a library symbol only through `S_SET_SEGMENT`.

// Gives a full symbol that has none its library symbol and the object format's data.
void symbol_attach_library_symbol(symbol& sym);

inline qiv::qiv_symbol& symbol_library_symbol(symbol& sym) {
  if (symbol_make_full(sym).full->library_symbol == nullptr) symbol_attach_library_symbol(sym);
  return *sym.full->library_symbol;
}

// The pointer through which a relocation refers to the library symbol.
inline qiv::qiv_symbol** symbol_library_pointer(symbol& sym) {
  symbol_library_symbol(sym);
  return &sym.full->library_symbol;
}

// Does nothing to a section symbol.
void symbol_set_library_symbol(symbol& sym, qiv::qiv_symbol& library_symbol);

inline format_word& symbol_format_word(symbol& sym) {
  symbol_library_symbol(sym);
  return sym.full->format;
}
inline void symbol_set_format_word(symbol& sym, format_word word) {
  symbol_format_word(sym) = word;
}

}  // namespace kel
