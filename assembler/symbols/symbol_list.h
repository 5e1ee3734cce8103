// The doubly linked list of the full symbols that may go into the object, in the order in which
// they will be written. No operation here takes a mini record.

#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "assembler/symbols/symbol.h"

namespace kel {

// Each listed symbol has a place: the number of symbols that had been added at the end when it was,
// or, for one linked in elsewhere, that of its neighbour. Places never decrease along the list, so
// a symbol can be put where it would be had it been added at the end at some earlier time.
//
// Finding where that is needs the last symbol of each place. The index of them is made at the first
// symbol put at a place before the end, by one walk, and kept from then on by every change of the
// list; until then no change pays for it.
struct symbol_list {
  symbol* first = nullptr;
  symbol* last = nullptr;
  uint32_t added_at_end = 0;
  bool frozen = false;  // the library has been given the symbols, so none may be added
  std::unique_ptr<std::map<uint32_t, symbol*>> last_of_place;
};

inline constinit symbol_list listed_symbols;

inline symbol* symbol_next(const symbol& sym) {
  kel_check(!symbol_is_mini(sym));
  return sym.full->next;
}

inline symbol* symbol_previous(const symbol& sym) {
  kel_check(!symbol_is_mini(sym));
  return sym.full->previous;
}

// Links `added` behind `target`; with a null target it becomes the whole list.
void symbol_append(symbol& added, symbol* target, symbol_list& list = listed_symbols);

// Links `added` in front of `target`.
void symbol_insert(symbol& added, symbol& target, symbol_list& list = listed_symbols);

// The place of a symbol added at the end now, for one that is to be linked in only later, if ever.
inline uint32_t symbol_reserve_place(symbol_list& list = listed_symbols) {
  return ++list.added_at_end;
}

// Links `added` where it would be had it been added at the end when it got `place`: behind every
// symbol of that place or an earlier one.
void symbol_add_at_place(symbol& added, uint32_t place, symbol_list& list = listed_symbols);

// The symbol keeps its own links, so a walk can go on from it.
void symbol_remove(symbol& sym, symbol_list& list = listed_symbols);

void symbol_clear_list_pointers(symbol& sym);
bool symbol_is_listed(const symbol& sym, const symbol_list& list = listed_symbols);
void verify_symbol_chain(const symbol_list& list = listed_symbols);

}  // namespace kel
