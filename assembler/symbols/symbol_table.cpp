#include "assembler/symbols/symbol_table.h"

#include <bit>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/name_table.h"
#include "assembler/name_words.h"
#include "assembler/notes.h"
#include "assembler/output_file.h"
#include "assembler/settings.h"
#include "assembler/symbols/numbered_labels.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/target_hooks.h"
#include "object-library/core/error.h"
#include "object-library/core/target.h"

namespace kel {
namespace {

// The table by name. A name's hash picks its first slot; the search then steps 1, 2, 3, ... slots
// on, which visits every slot of a power-of-two table. The name hash mixes the last characters of
// a name, where compilers put their numbers, into its high bits only, so the first slot comes from
// the high bits of a product that every bit reaches. Beside each slot is a byte with the top bits
// of its symbol's hash, so that a search reads a symbol only where that byte matches, and slots
// that are passed over cost no visit to a symbol's memory. Symbols never leave the table; a name
// entered again replaces the symbol that had it.
constexpr uint32_t initial_table_size = 16;
constexpr uint32_t most_full_eighths = 6;
constexpr uint8_t empty_tag = 0;

uint8_t tag_of(uint32_t hash) {
  constexpr uint32_t tag_shift = 25;
  constexpr uint8_t used_bit = 0x80;
  return static_cast<uint8_t>(used_bit | hash >> tag_shift);
}

struct name_table {
  std::unique_ptr<symbol*[]> symbols;
  std::unique_ptr<uint8_t[]> tags;
  uint32_t mask = 0;   // the number of slots, less 1
  uint32_t shift = 0;  // 32 less the bits of a slot's number
  uint32_t count = 0;
  uint32_t generation = 0;  // changes whenever a slot is written, so that a search can go stale
  uint32_t searches = 0;
  uint32_t collisions = 0;

  uint32_t size() const { return mask + 1; }
  uint32_t first_slot(uint32_t hash) const {
    constexpr uint32_t golden_ratio = 0x9e3779b9;
    return hash * golden_ratio >> shift;
  }
  bool is_crowded() const { return uint64_t{count + 1} * 8 > uint64_t{size()} * most_full_eighths; }
};

struct table_state {
  name_table by_name;
  uint32_t minis_made = 0;
  uint32_t minis_converted = 0;
};

constinit table_state table;

// The places kept for mini records. They are only looked up when a mini record becomes a full
// symbol, which a compiler's local labels rarely do, so they are gathered in a vector and go into
// the map only at the first such look-up after them. The first place kept for a record counts.
struct kept_places {
  std::vector<std::pair<const symbol*, uint32_t>> recent;
  std::unordered_map<const symbol*, uint32_t> by_record;

  std::optional<uint32_t> take(const symbol& mini) {
    if (recent.empty() && by_record.empty()) return std::nullopt;
    for (const auto& [record, place] : recent) by_record.emplace(record, place);
    recent.clear();
    const auto found = by_record.find(&mini);
    if (found == by_record.end()) return std::nullopt;
    const uint32_t place = found->second;
    by_record.erase(found);
    return place;
  }
};

kept_places places_of_minis;

// Only the tags tell which slots are taken, so the symbols need no zeros.
void allocate_slots(name_table& names, uint32_t size) {
  names.symbols = std::make_unique_for_overwrite<symbol*[]>(size);
  names.tags = std::make_unique<uint8_t[]>(size);
  names.mask = size - 1;
  names.shift = static_cast<uint32_t>(std::countl_zero(names.mask));
  ++names.generation;
}

uint32_t first_empty_slot(const name_table& names, uint32_t hash) {
  uint32_t slot = names.first_slot(hash);
  for (uint32_t step = 1; names.tags[slot] != empty_tag; ++step) slot = (slot + step) & names.mask;
  return slot;
}

// The hashes are kept in the symbols, so no name is hashed again. Each growth moves every symbol,
// so the table grows by four at a time: it may then have twice the room that growing by two would
// give it, and each symbol is moved a third as often.
[[gnu::noinline]] void grow(name_table& names) {
  constexpr uint32_t growth_factor = 4;
  const std::unique_ptr<symbol*[]> old_symbols = std::move(names.symbols);
  const std::unique_ptr<uint8_t[]> old_tags = std::move(names.tags);
  const uint32_t old_size = names.size();
  allocate_slots(names, old_size * growth_factor);
  for (uint32_t old_slot = 0; old_slot < old_size; ++old_slot) {
    if (old_tags[old_slot] == empty_tag) continue;
    const uint32_t slot = first_empty_slot(names, old_symbols[old_slot]->name_hash);
    names.symbols[slot] = old_symbols[old_slot];
    names.tags[slot] = old_tags[old_slot];
  }
}

[[gnu::always_inline]] inline symbol_search search(name_table& names, std::string_view name,
                                                   uint32_t hash) {
  ++names.searches;
  const uint8_t tag = tag_of(hash);
  uint32_t slot = names.first_slot(hash);
  for (uint32_t step = 1;; ++step) {
    const uint8_t here = names.tags[slot];
    if (here == empty_tag) return {nullptr, hash, slot, names.generation};
    if (here == tag) {
      symbol* sym = names.symbols[slot];
      if (sym->name_hash == hash && equal_by_words(name, S_GET_NAME(*sym))) {
        return {sym, hash, slot, names.generation};
      }
    }
    ++names.collisions;
    slot = (slot + step) & names.mask;
  }
}

void enter(name_table& names, symbol& sym, symbol_search where) {
  if (where.generation != names.generation) where = search(names, S_GET_NAME(sym), where.hash);
  if (where.found == nullptr && names.is_crowded()) {
    grow(names);
    where.slot = first_empty_slot(names, where.hash);
  }
  names.symbols[where.slot] = &sym;
  ++names.generation;
  if (where.found != nullptr) return;
  names.tags[where.slot] = tag_of(where.hash);
  ++names.count;
}

constinit full_symbol dot_symbol_part;
constinit full_symbol absolute_symbol_part;

symbol& fill_record(symbol& sym, std::string_view name, qiv::qiv_section* section, frag* fragment,
                    kel_value value) {
  sym.name = name.data();
  sym.name_length = static_cast<uint32_t>(name.size());
  sym.local_value = value;
  sym.fragment = fragment;
  sym.section = section;
  return sym;
}

// A mini record with a copy of its name behind it, which takes one piece of the notes and not two.
symbol& new_named_record(std::string_view name, qiv::qiv_section* section, frag* fragment,
                         kel_value value) {
  char* block = util::object_stack_alloc(notes_stack, sizeof(symbol) + name.size() + 1);
  char* copy = block + sizeof(symbol);
  copy_by_words(copy, name);
  return fill_record(*new (block) symbol{}, {copy, name.size()}, section, fragment, value);
}

// A mini record. The name is not copied.
symbol& new_record(std::string_view name, qiv::qiv_section* section, frag* fragment,
                   kel_value value) {
  return fill_record(*notes_new<symbol>(), name, section, fragment, value);
}

// Turns a mini record into a full symbol that is not listed.
symbol& symbol_setup(symbol& sym) {
  sym.full = notes_new<full_symbol>(constant_expression(sym.local_value));
  sym.full->value.extra_bit = sym.state.has(SYMBOL_NEGATIVE);
  sym.walk_slot = 0;
  symbol_attach_library_symbol(sym);
  return sym;
}

symbol& listed(symbol& sym) {
  symbol_append(sym, listed_symbols.last);
  return sym;
}

[[gnu::noinline]] symbol& create_undefined_entry(std::string_view name,
                                                 const symbol_search& where) {
  if (starts_as_mini_record(name)) {
    if (symbol* targets_own = md_resolve_undefined_name(name)) return *targets_own;
    return local_symbol_create(name, undefined_section, &zero_address_frag, 0, where);
  }
  symbol& sym = symbol_make_undefined(name);
  symbol_hash_insert(sym, where);
  return sym;
}

}  // namespace

constinit symbol dot_symbol;
constinit symbol absolute_symbol;

void symbols_start() {
  listed_symbols = {};
  places_of_minis = {};
  allocate_slots(table.by_name, initial_table_size);

  absolute_symbol_part.value = constant_expression(0);
  absolute_symbol_part.library_symbol = absolute_section->symbol;
  absolute_symbol.name = absolute_section->name.data();
  absolute_symbol.name_length = static_cast<uint32_t>(absolute_section->name.size());
  absolute_symbol.fragment = &zero_address_frag;
  absolute_symbol.section = absolute_section;
  absolute_symbol.full = &absolute_symbol_part;

  fb_labels_reset();
}

void dot_symbol_setup() {
  dot_symbol.state = SYMBOL_FORWARD_REF;
  dot_symbol.name = ".";
  dot_symbol.name_length = 1;
  dot_symbol.fragment = &zero_address_frag;
  dot_symbol.section = absolute_section;
  dot_symbol.full = &dot_symbol_part;
  dot_symbol_part.value = constant_expression(0);
  dot_symbol_part.library_symbol = &make_library_symbol(dot_symbol);
}

std::string_view save_symbol_name(std::string_view name) { return notes_copy(name); }

qiv::qiv_symbol& make_library_symbol(const symbol& sym) {
  qiv::qiv_symbol* made = qiv::qiv_make_empty_symbol(*output_file);
  if (made == nullptr)
    kel_fatal("qiv_make_empty_symbol: %s", qiv::qiv_errmsg(qiv::qiv_get_error()));
  made->name = S_GET_NAME(sym);
  made->section = sym.section;
  return *made;
}

void symbol_attach_library_symbol(symbol& sym) {
  sym.full->library_symbol = &make_library_symbol(sym);
  coff_symbol_new_hook(sym);
}

symbol& local_symbol_convert(symbol& mini) {
  kel_check(symbol_is_mini(mini));
  ++table.minis_converted;
  mini.state.set(SYMBOL_USED);
  const std::optional<uint32_t> kept_place = places_of_minis.take(mini);
  symbol_setup(mini);
  if (!kept_place) return listed(mini);
  symbol_add_at_place(mini, *kept_place);
  return mini;
}

void local_symbol_keep_place(symbol& mini) {
  places_of_minis.recent.emplace_back(&mini, symbol_reserve_place());
}

symbol& symbol_make_record(std::string_view name, qiv::qiv_section* section, frag* fragment,
                           kel_value value) {
  return symbol_setup(new_named_record(name, section, fragment, value));
}

symbol& symbol_create_listed(std::string_view name, qiv::qiv_section* section, frag* fragment,
                             kel_value value) {
  return listed(symbol_make_record(name, section, fragment, value));
}

symbol& symbol_make_undefined(std::string_view name) {
  if (symbol* targets_own = md_resolve_undefined_name(name)) return *targets_own;
  return symbol_create_listed(name, undefined_section, &zero_address_frag, 0);
}

symbol& local_symbol_create(std::string_view name, qiv::qiv_section* section, frag* fragment,
                            kel_value value) {
  ++table.minis_made;
  symbol& sym = new_named_record(name, section, fragment, value);
  symbol_hash_insert(sym);
  return sym;
}

[[gnu::flatten]] symbol& local_symbol_create(std::string_view name, qiv::qiv_section* section,
                                             frag* fragment, kel_value value,
                                             const symbol_search& where) {
  ++table.minis_made;
  symbol& sym = new_named_record(name, section, fragment, value);
  symbol_hash_insert(sym, where);
  return sym;
}

symbol& temp_symbol_make() { return temp_symbol_new(undefined_section, &zero_address_frag, 0); }

symbol& temp_symbol_new(qiv::qiv_section* section, frag* fragment, kel_value value) {
  return listed(symbol_setup(new_record(temp_symbol_name, section, fragment, value)));
}

symbol& temp_symbol_here() {
  return temp_symbol_new(current_section, current_frag, frag_current_offset());
}

symbol& temp_symbol_here_octets() {
  return temp_symbol_new(current_section, current_frag, frag_current_octets());
}

symbol& temp_label_new(qiv::qiv_section* section, frag* fragment, kel_value value) {
  return new_record(temp_symbol_name, section, fragment, value);
}

symbol& temp_label_here() {
  return temp_label_new(current_section, current_frag, frag_current_offset());
}

void symbol_hash_insert(symbol& sym) {
  if (sym.name_hash == 0) sym.name_hash = hash_by_words(S_GET_NAME(sym));
  enter(table.by_name, sym, search(table.by_name, S_GET_NAME(sym), sym.name_hash));
}

void symbol_hash_insert(symbol& sym, const symbol_search& where) {
  sym.name_hash = where.hash;
  enter(table.by_name, sym, where);
}

[[gnu::flatten]] symbol_search symbol_search_name(std::string_view name) {
  symbol_search where = search(table.by_name, name, hash_by_words(name));
  if (where.found != nullptr && S_IS_WEAKREFD(*where.found)) S_CLEAR_WEAKREFD(*where.found);
  return where;
}

[[gnu::flatten]] symbol* symbol_find_exact(std::string_view name, bool no_reference) {
  symbol* sym = search(table.by_name, name, hash_by_words(name)).found;
  if (sym != nullptr && S_IS_WEAKREFD(*sym) && !no_reference) S_CLEAR_WEAKREFD(*sym);
  return sym;
}

// An operand names a known symbol far more often than a new one, so the search is not a call.
[[gnu::flatten]] symbol& symbol_find_or_create(std::string_view name) {
  const symbol_search where = symbol_search_name(name);
  return where.found != nullptr ? *where.found : create_undefined_entry(name, where);
}

// A search's probes depend only on the name and the table, so a memo of an unchanged table also
// knows how many collisions the search would meet.
symbol& symbol_find_or_create(std::string_view name, symbol_memo& memo) {
  name_table& names = table.by_name;
  symbol* const known = memo.found;
  if (known != nullptr && memo.generation == names.generation && known->name == memo.name &&
      equal_by_words(name, S_GET_NAME(*known))) {
    ++names.searches;
    names.collisions += memo.collisions;
    if (S_IS_WEAKREFD(*known)) S_CLEAR_WEAKREFD(*known);
    return *known;
  }
  const uint32_t collisions_before = names.collisions;
  const symbol_search where = symbol_search_name(name);
  if (where.found == nullptr) {
    memo.found = nullptr;
    return create_undefined_entry(name, where);
  }
  memo = {where.found, where.found->name, names.generation, names.collisions - collisions_before};
  return *where.found;
}

bool starts_as_mini_record(std::string_view name) {
  return !settings.keep_local_symbols &&
         output_file->target->_is_local_label_name(*output_file, name);
}

void local_symbols_resolve_all() {
  const name_table& names = table.by_name;
  for (uint32_t slot = 0; slot < names.size(); ++slot) {
    if (names.tags[slot] != empty_tag && symbol_is_mini(*names.symbols[slot])) {
      resolve_symbol_value(*names.symbols[slot]);
    }
  }
}

void symbol_print_stats(std::FILE* stream) {
  const name_table& names = table.by_name;
  if (names.symbols != nullptr) {
    print_hash_statistics(stream, "symbol table",
                          {names.searches, names.collisions, names.count, names.size()});
  }
  util::print(stream, "%lu mini local symbols created, %lu converted\n", table.minis_made,
              table.minis_converted);
}

}  // namespace kel
