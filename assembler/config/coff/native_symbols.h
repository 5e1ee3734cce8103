// The COFF side of a symbol: the symbol entry and the one auxiliary entry that the library will
// write for it, and the flags that steer the last pass over the symbols. Most symbols are local
// labels that never reach the table, so the entries are made only when something is stored in
// them; until then a symbol reads as a blank entry.

#pragma once

#include "assembler/symbols/symbol.h"
#include "object-library/formats/coff/symbol_records.h"

namespace kel {

inline constexpr format_word COFF_FLAG_SECTION_AUX{0x1000};  // a section's, with its length
// A dropped label whose storage class, which is not none, was never stored.
inline constexpr format_word COFF_FLAG_CLASS_UNSTORED{0x2000};
inline constexpr format_word COFF_FLAG_LONG_NAME{0x4000};
inline constexpr format_word COFF_FLAG_LOCAL{0x8000};  // not written
inline constexpr format_word COFF_FLAG_FUNCTION{0x10000};
inline constexpr format_word COFF_FLAG_PROCESS{0x20000};  // opens or closes a scope
inline constexpr format_word COFF_FLAG_TAG{0x80000};

inline qiv::qiv_coff_symbol& coff_symbol_of(symbol& sym) {
  return static_cast<qiv::qiv_coff_symbol&>(symbol_library_symbol(sym));
}

// The symbol's entry and its auxiliary entry, made blank when it has none yet.
qiv::coff_native_entry* coff_native_block(symbol& sym);

inline qiv::coff_symbol_entry& coff_entry_of(symbol& sym) {
  return coff_native_block(sym)[0].symbol;
}

// What the symbol entry holds, without making one.
const qiv::coff_symbol_entry& coff_entry_view(symbol& sym);

// It is written only if the symbol entry counts it.
inline qiv::coff_aux_entry& coff_aux_of(symbol& sym) { return coff_native_block(sym)[1].aux; }

// The same, and has it written.
inline qiv::coff_aux_entry& coff_add_aux(symbol& sym) {
  coff_entry_of(sym).aux_count = 1;
  return coff_aux_of(sym);
}

inline bool coff_has_flag(symbol& sym, format_word flag) {
  return symbol_format_word(sym).has(flag);
}

inline void coff_set_symbol_type(symbol& sym, uint16_t type) { coff_entry_of(sym).type = type; }

// The library replaces these links by the target's index in the symbol table.
void coff_set_aux_tag_symbol(symbol& sym, symbol& target);
void coff_set_aux_end_symbol(symbol& sym, symbol& target);

// Passes what a definition block has said about `from` on to `to`.
void coff_copy_symbol_attributes(symbol& from, symbol& to);

}  // namespace kel
