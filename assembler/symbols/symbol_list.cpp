#include "assembler/symbols/symbol_list.h"

namespace kel {
namespace {

// Makes the two neighbours in the list; null stands for its end on that side.
void join(symbol* earlier, symbol* later, symbol_list& list) {
  (earlier != nullptr ? earlier->full->next : list.first) = later;
  (later != nullptr ? later->full->previous : list.last) = earlier;
}

}  // namespace

void symbol_append(symbol& added, symbol* target, symbol_list& list) {
  kel_check(!list.frozen && !symbol_is_mini(added));
  const bool at_end = target == nullptr || target == list.last;
  added.full->list_place = at_end ? ++list.added_at_end : target->full->list_place;
  join(&added, target != nullptr ? symbol_next(*target) : nullptr, list);
  join(target, &added, list);
}

void symbol_insert(symbol& added, symbol& target, symbol_list& list) {
  kel_check(!list.frozen && !symbol_is_mini(added));
  added.full->list_place = target.full->list_place;
  join(symbol_previous(target), &added, list);
  join(&added, &target, list);
}

void symbol_add_at_place(symbol& added, uint32_t place, symbol_list& list) {
  kel_check(!list.frozen && !symbol_is_mini(added));
  symbol* behind = list.last;
  while (behind != nullptr && behind->full->list_place > place) behind = symbol_previous(*behind);
  added.full->list_place = place;
  join(&added, behind != nullptr ? symbol_next(*behind) : list.first, list);
  join(behind, &added, list);
}

void symbol_remove(symbol& sym, symbol_list& list) {
  kel_check(!symbol_is_mini(sym));
  if (symbol_is_listed(sym, list)) join(sym.full->previous, sym.full->next, list);
}

void symbol_clear_list_pointers(symbol& sym) {
  kel_check(!symbol_is_mini(sym));
  sym.full->next = sym.full->previous = nullptr;
}

bool symbol_is_listed(const symbol& sym, const symbol_list& list) {
  if (symbol_is_mini(sym) || symbol_is_shadow(sym)) return false;
  const symbol* next = sym.full->next;
  const symbol* previous = sym.full->previous;
  return (next != nullptr ? next->full->previous : list.last) == &sym &&
         (previous != nullptr ? previous->full->next : list.first) == &sym;
}

void verify_symbol_chain(const symbol_list& list) {
  const symbol* previous = nullptr;
  for (const symbol* sym = list.first; sym != nullptr; sym = sym->full->next) {
    kel_check(!symbol_is_mini(*sym) && sym->full->library_symbol != nullptr);
    kel_check(sym->full->previous == previous);
    previous = sym;
  }
  kel_check(previous == list.last);
}

}  // namespace kel
