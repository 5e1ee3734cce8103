/*
 * Stores the COFF entries of symbols and makes them on first write, so that reading a symbol
 * doesn't allocate. A block is a pair, the symbol entry at index 0 and its auxiliary entry at
 * index 1, and the library symbol points to it. Writers go through coff_native_block, readers
 * through coff_entry_view. The file symbol, which must head the list, is made here as well.
 */
#include "assembler/config/coff/native_symbols.h"

#include <algorithm>
#include <array>

#include "assembler/format_hooks.h"
#include "assembler/fragments/frag.h"
#include "assembler/listing_hooks.h"
#include "assembler/notes.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {
namespace {

using qiv::coff_native_entry;
using qiv::coff_storage_class;

// The flags that a definition block sets.
constexpr format_word block_flags{0xffff0000};

coff_native_entry* new_native_block(const coff_native_entry& entry, const coff_native_entry& aux) {
  return notes_new<std::array<coff_native_entry, 2>>(entry, aux)->data();
}

constexpr coff_native_entry blank_entry{qiv::coff_symbol_entry{}};

coff_native_entry* native_block_of(symbol& sym) { return coff_native_block(sym); }

}  // namespace

coff_native_entry* coff_native_block(symbol& sym) {
  coff_native_entry*& block = coff_symbol_of(sym).native_entries;
  if (block == nullptr) block = new_native_block(blank_entry, {});
  return block;
}

// Without a block this refers to the shared blank entry, so a reference obtained earlier doesn't
// show what is stored in the symbol later.
const qiv::coff_symbol_entry& coff_entry_view(symbol& sym) {
  const coff_native_entry* block = coff_symbol_of(sym).native_entries;
  return block != nullptr ? block->symbol : blank_entry.symbol;
}

void coff_symbol_new_hook(symbol& sym) {
  format_word& flags = symbol_format_word(sym);
  if (S_GET_NAME(sym).size() > qiv::coff_inline_name_size) flags.set(COFF_FLAG_LONG_NAME);
  if (S_IS_LOCAL(sym)) flags.set(COFF_FLAG_LOCAL);
}

void coff_symbol_written_hook(symbol& sym) {
  if (qiv::coff_symbol_from(symbol_library_symbol(sym)) != nullptr) coff_native_block(sym);
}

void coff_symbol_clone_hook(symbol& clone, symbol& original) {
  const coff_native_entry* block = coff_symbol_of(original).native_entries;
  // The clone gets a pair of its own, so later changes to one symbol don't show in the other.
  // Links in the auxiliary entry still lead to the same targets.
  coff_symbol_of(clone).native_entries =
      block != nullptr ? new_native_block(block[0], block[1]) : nullptr;
  symbol_set_format_word(clone, symbol_format_word(original));
}

coff_storage_class coff_get_storage_class(symbol& sym) {
  return coff_entry_view(sym).storage_class;
}

void coff_set_storage_class(symbol& sym, coff_storage_class value) {
  coff_entry_of(sym).storage_class = value;
}

void coff_set_aux_tag_symbol(symbol& sym, symbol& target) {
  // The link points to the target's block, so a target without one gets it now, and a block must
  // not be replaced once something links to it.
  native_block_of(sym)[1].index_target = native_block_of(target);
}

void coff_set_aux_end_symbol(symbol& sym, symbol& target) {
  native_block_of(sym)[1].end_target = native_block_of(target);
}

void coff_copy_symbol_attributes(symbol& from, symbol& to) {
  const qiv::coff_symbol_entry& source = coff_entry_view(from);
  qiv::coff_symbol_entry& entry = coff_entry_of(to);
  entry.type = source.type;
  entry.storage_class = source.storage_class;
  // The larger count wins, so an auxiliary entry that `to` already has is still written when
  // `from` has none; the next line then leaves its contents alone too.
  entry.aux_count = std::max(entry.aux_count, source.aux_count);
  if (source.aux_count != 0) native_block_of(to)[1] = native_block_of(from)[1];
  // Only the upper sixteen bits pass, among them the function, process and tag flags.
  // COFF_FLAG_LOCAL and COFF_FLAG_LONG_NAME describe the symbol itself and stay behind.
  symbol_format_word(to).set(symbol_format_word(from) & block_flags);
}

namespace {

void add_file_symbol(std::string_view name) {
  symbol& file = symbol_create_listed(name, absolute_section, &zero_address_frag, 0);
  coff_set_storage_class(file, coff_storage_class::file);
  coff_add_aux(file);
  symbol_library_symbol(file).flags = qiv::QIV_SYMBOL_DEBUGGING;
  // COFF expects the file entry at the head of the table, but a new symbol isn't first unless the
  // list was empty.
  if (listed_symbols.first != &file) {
    symbol_remove(file);
    symbol_insert(file, *listed_symbols.first);
  }
}

}  // namespace

void coff_app_file(std::string_view name) {
  add_file_symbol(name);
  listing_high_level_file(name);
}

void coff_adjust_symtab() {
  symbol* first = listed_symbols.first;
  // If the source named no file, a made-up one takes the first place, so the list begins with a
  // file symbol in either case.
  if (first == nullptr || coff_get_storage_class(*first) != coff_storage_class::file) {
    add_file_symbol("fake");
  }
}

}  // namespace kel
