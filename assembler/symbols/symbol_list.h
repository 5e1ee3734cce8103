// The doubly linked list of the full symbols that may go into the object, in the order in which
// they will be written. No operation here takes a mini record.

#pragma once

#include "assembler/symbols/symbol.h"

namespace kel {

struct symbol_list {
  symbol* first = nullptr;
  symbol* last = nullptr;
  bool frozen = false;  // the library has been given the symbols, so none may be added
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

// The symbol keeps its own links, so a walk can go on from it.
void symbol_remove(symbol& sym, symbol_list& list = listed_symbols);

void symbol_clear_list_pointers(symbol& sym);
bool symbol_is_listed(const symbol& sym, const symbol_list& list = listed_symbols);
void verify_symbol_chain(const symbol_list& list = listed_symbols);

}  // namespace kel
