#include "assembler/symbols/symbol_table.h"

#include "assembler/config/coff/hooks.h"
#include "assembler/config/x86/hooks.h"
#include "assembler/directives/notes.h"
#include "assembler/driver/output_file.h"
#include "assembler/driver/settings.h"
#include "assembler/fragments/subsection.h"
#include "assembler/name_table.h"
#include "assembler/name_words.h"
#include "assembler/symbols/numbered_labels.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/symbol_list.h"
#include "object-library/core/error.h"
#include "object-library/core/target.h"

namespace kel {
namespace {

struct hashed_name {
  std::string_view text;
  uint32_t hash;
};

struct by_symbol_name {
  using element = symbol;
  static uint32_t hash(const symbol& sym) { return sym.name_hash; }
  static uint32_t hash(const hashed_name& name) { return name.hash; }
  static bool equal(const symbol& sym, const hashed_name& name) {
    return sym.name_hash == name.hash && equal_by_words(name.text, S_GET_NAME(sym));
  }
};

constexpr uint32_t initial_table_size = 16;

struct table_state {
  util::hash_table<by_symbol_name>* by_name = nullptr;
  uint32_t minis_made = 0;
  uint32_t minis_converted = 0;
};

constinit table_state table;
constinit full_symbol dot_symbol_part;
constinit full_symbol absolute_symbol_part;

// A mini record. The name is not copied.
symbol& new_record(std::string_view name, qiv::qiv_section* section, frag* fragment,
                   kel_value value) {
  symbol& sym = *notes_new<symbol>();
  sym.name = name.data();
  sym.name_length = static_cast<uint32_t>(name.size());
  sym.local_value = value;
  sym.fragment = fragment;
  sym.section = section;
  return sym;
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

[[gnu::noinline]] symbol& create_undefined_entry(std::string_view name) {
  if (starts_as_mini_record(name)) {
    if (symbol* targets_own = md_resolve_undefined_name(name)) return *targets_own;
    return local_symbol_create(name, undefined_section, &zero_address_frag, 0);
  }
  symbol& sym = symbol_make_undefined(name);
  symbol_hash_insert(sym);
  return sym;
}

}  // namespace

constinit symbol dot_symbol;
constinit symbol absolute_symbol;

void symbols_start() {
  listed_symbols = {};
  table.by_name = new util::hash_table<by_symbol_name>{initial_table_size};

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
  return listed(symbol_setup(mini));
}

symbol& symbol_make_record(std::string_view name, qiv::qiv_section* section, frag* fragment,
                           kel_value value) {
  return symbol_setup(new_record(save_symbol_name(name), section, fragment, value));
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
  symbol& sym = new_record(save_symbol_name(name), section, fragment, value);
  symbol_hash_insert(sym);
  return sym;
}

symbol& temp_symbol_make() { return temp_symbol_new(undefined_section, &zero_address_frag, 0); }

symbol& temp_symbol_new(qiv::qiv_section* section, frag* fragment, kel_value value) {
  return listed(symbol_setup(temp_label_new(section, fragment, value)));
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

[[gnu::flatten]] void symbol_hash_insert(symbol& sym) {
  if (sym.name_hash == 0) sym.name_hash = hash_by_words(S_GET_NAME(sym));
  const hashed_name key{S_GET_NAME(sym), sym.name_hash};
  *util::hash_table_find_slot(*table.by_name, key, true) = &sym;
}

[[gnu::flatten]] symbol* symbol_find_exact(std::string_view name, bool no_reference) {
  symbol* sym = util::hash_table_find(*table.by_name, hashed_name{name, hash_by_words(name)});
  if (sym != nullptr && S_IS_WEAKREFD(*sym) && !no_reference) S_CLEAR_WEAKREFD(*sym);
  return sym;
}

symbol& symbol_find_or_create(std::string_view name) {
  symbol* sym = symbol_find_name(name);
  return sym != nullptr ? *sym : create_undefined_entry(name);
}

bool starts_as_mini_record(std::string_view name) {
  return !settings.keep_local_symbols &&
         output_file->target->_is_local_label_name(*output_file, name);
}

void local_symbols_resolve_all() {
  util::hash_table_traverse(*table.by_name, [](symbol* sym) {
    if (symbol_is_mini(*sym)) resolve_symbol_value(*sym);
    return true;
  });
}

void symbol_print_stats(std::FILE* stream) {
  if (table.by_name != nullptr) print_hash_statistics(stream, "symbol table", *table.by_name);
  util::print(stream, "%lu mini local symbols created, %lu converted\n", table.minis_made,
              table.minis_converted);
}

}  // namespace kel
