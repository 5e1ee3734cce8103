#include "assembler/symbols/symbol_list.h"

#include <iterator>

namespace kel {
namespace {

// Makes the two neighbours in the list; null stands for its end on that side.
void join(symbol* earlier, symbol* later, symbol_list& list) {
  (earlier != nullptr ? earlier->full->next : list.first) = later;
  (later != nullptr ? later->full->previous : list.last) = earlier;
}

uint32_t place_of(const symbol& sym) { return sym.full->list_place; }

using place_index = std::map<uint32_t, symbol*>;

// The index exists only once a symbol has been put before the end, so its upkeep is kept out of the
// way of the common changes. `added` was just linked in behind `target`, in front of `later`; with
// no target it is the whole list.
[[gnu::cold, gnu::noinline]] void index_appended(symbol& added, const symbol* target,
                                                 const symbol* later, place_index& index) {
  if (target == nullptr) index.clear();
  if (later == nullptr) {
    index.insert_or_assign(index.end(), place_of(added), &added);  // a place after every other
  } else if (place_of(*later) != place_of(added)) {
    index[place_of(added)] = &added;
  }
}

// `sym` is about to be unlinked: the symbol in front of it takes its role if it has the same place.
[[gnu::cold, gnu::noinline]] void index_removed(const symbol& sym, place_index& index) {
  const auto found = index.find(place_of(sym));
  if (found == index.end() || found->second != &sym) return;
  symbol* previous = sym.full->previous;
  if (previous != nullptr && place_of(*previous) == place_of(sym)) {
    found->second = previous;
  } else {
    index.erase(found);
  }
}

void index_places(symbol_list& list) {
  list.last_of_place = std::make_unique<place_index>();
  for (symbol* sym = list.first; sym != nullptr; sym = symbol_next(*sym)) {
    list.last_of_place->insert_or_assign(list.last_of_place->end(), place_of(*sym), sym);
  }
}

// The last symbol whose place is `place` or an earlier one; null if there is none.
symbol* last_up_to_place(uint32_t place, symbol_list& list) {
  if (list.last == nullptr || place_of(*list.last) <= place) return list.last;
  if (!list.last_of_place) index_places(list);
  const auto later = list.last_of_place->upper_bound(place);
  return later == list.last_of_place->begin() ? nullptr : std::prev(later)->second;
}

}  // namespace

void symbol_append(symbol& added, symbol* target, symbol_list& list) {
  kel_check(!list.frozen && !symbol_is_mini(added));
  const bool at_end = target == nullptr || target == list.last;
  added.full->list_place = at_end ? ++list.added_at_end : target->full->list_place;
  symbol* const later = target != nullptr ? symbol_next(*target) : nullptr;
  join(&added, later, list);
  join(target, &added, list);
  if (list.last_of_place) index_appended(added, target, later, *list.last_of_place);
}

void symbol_insert(symbol& added, symbol& target, symbol_list& list) {
  kel_check(!list.frozen && !symbol_is_mini(added));
  added.full->list_place = target.full->list_place;  // the target stays the last of the place
  join(symbol_previous(target), &added, list);
  join(&added, &target, list);
}

void symbol_add_at_place(symbol& added, uint32_t place, symbol_list& list) {
  kel_check(!list.frozen && !symbol_is_mini(added));
  symbol* behind = last_up_to_place(place, list);
  added.full->list_place = place;
  join(&added, behind != nullptr ? symbol_next(*behind) : list.first, list);
  join(behind, &added, list);
  if (list.last_of_place) (*list.last_of_place)[place] = &added;
}

void symbol_remove(symbol& sym, symbol_list& list) {
  kel_check(!symbol_is_mini(sym));
  if (!symbol_is_listed(sym, list)) return;
  if (list.last_of_place) index_removed(sym, *list.last_of_place);
  join(sym.full->previous, sym.full->next, list);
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
