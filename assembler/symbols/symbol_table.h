// Makes symbols and finds them by name. The table and the list (symbol_list.h) are independent: a
// symbol may be in either, both or neither. Names are case-sensitive, and are copied.

#pragma once

#include <cstdio>
#include <string_view>

#include "assembler/symbols/symbol.h"

namespace kel {

// Internal names hold one of these bytes, which no name in the source can.
inline constexpr char dollar_label_marker = '\001';
inline constexpr char fb_label_marker = '\002';
inline constexpr std::string_view temp_symbol_name = "L0\001";

// The operand ".". It is moved to the current location whenever it is named, and expressions keep a
// temporary symbol in its place.
extern symbol dot_symbol;

// The absolute section's own symbol.
extern symbol absolute_symbol;

void symbols_start();
void dot_symbol_setup();  // needs the output file

// A copy that lasts for the whole run, with a NUL behind it.
std::string_view save_symbol_name(std::string_view name);

// A new library symbol with the name and the section of `sym`. Failure is fatal.
qiv::qiv_symbol& make_library_symbol(const symbol& sym);

// A full symbol that is neither listed nor in the table.
symbol& symbol_make_record(std::string_view name, qiv::qiv_section* section, frag* fragment,
                           kel_value value);

// A full symbol at the end of the list, but not in the table.
symbol& symbol_create_listed(std::string_view name, qiv::qiv_section* section, frag* fragment,
                             kel_value value);

// The target's symbol of that name if it has one, else a listed undefined one; not in the table.
symbol& symbol_make_undefined(std::string_view name);

// The outcome of a search by name. When nothing was found, it holds the place where the name
// would be entered, which saves a second search as long as the table has not changed since.
struct symbol_search {
  symbol* found;
  uint32_t hash;
  uint32_t slot;
  uint32_t generation;
};

// A mini record in the table.
symbol& local_symbol_create(std::string_view name, qiv::qiv_section* section, frag* fragment,
                            kel_value value);
symbol& local_symbol_create(std::string_view name, qiv::qiv_section* section, frag* fragment,
                            kel_value value, const symbol_search& where);

// Listed symbols with the temporary name.
symbol& temp_symbol_make();
symbol& temp_symbol_new(qiv::qiv_section* section, frag* fragment, kel_value value);
symbol& temp_symbol_here();
symbol& temp_symbol_here_octets();

// The cheapest way to remember a place: a mini record with the temporary name, in no table.
symbol& temp_label_new(qiv::qiv_section* section, frag* fragment, kel_value value);
symbol& temp_label_here();

// Replaces an entry of the same name. With a search for the symbol's name, that is not repeated.
void symbol_hash_insert(symbol& sym);
void symbol_hash_insert(symbol& sym, const symbol_search& where);

// `symbol_find_name`, which also tells where the name would go.
symbol_search symbol_search_name(std::string_view name);

// Finding a symbol counts as a reference to it, which ends its state as a mere target of
// ".weakref", unless `no_reference` is set.
symbol* symbol_find_exact(std::string_view name, bool no_reference);
inline symbol* symbol_find_exact_name(std::string_view name) {
  return symbol_find_exact(name, false);
}
inline symbol* symbol_find_folded(std::string_view name, bool no_reference) {
  return symbol_find_exact(name, no_reference);
}
inline symbol* symbol_find_name(std::string_view name) { return symbol_find_folded(name, false); }

// Makes an undefined symbol when there is none.
symbol& symbol_find_or_create(std::string_view name);

// What a search found, for a caller that often names the same symbol again: it is answered again
// without a search while the table is unchanged. It counts as the search that it saves.
struct symbol_memo {
  symbol* found = nullptr;
  const char* name = nullptr;  // the symbol's name when it was found, which renaming replaces
  uint32_t generation = 0;
  uint32_t collisions = 0;
};
symbol& symbol_find_or_create(std::string_view name, symbol_memo& memo);

// Keeps the mini record a mini record where a full symbol would be made and listed now, but
// remembers the place in the list that it would have had. Should it become a full symbol later, it
// takes that place, so that the symbols are written in the same order either way.
void local_symbol_keep_place(symbol& mini);

// Whether a new symbol of this name starts as a mini record.
bool starts_as_mini_record(std::string_view name);

void local_symbols_resolve_all();
void symbol_print_stats(std::FILE* stream);

}  // namespace kel
