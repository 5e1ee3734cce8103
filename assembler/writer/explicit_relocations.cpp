/*
 * Settles the section, address, symbol and addend of the listed relocations. `reloc_list_resolve`
 * must run first: it works out each entry's place and then its symbol, drops the entries whose
 * `section` is null, and sorts the rest by section id. `reloc_list_of` relies on that order to
 * find a section's entries by binary search.
 */
#include "assembler/writer/explicit_relocations.h"

#include <algorithm>
#include <vector>

#include "assembler/fragments/subsection.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/section_symbols.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/writer/output_symbols.h"
#include "object-library/core/relocation.h"

namespace kel {
namespace {

struct symbol_and_offset {
  symbol* sym;
  kel_value offset;

  bool is_valid() const {
    const qiv::qiv_section* section = S_GET_SEGMENT(*sym);
    return symbol_is_constant(*sym) && section != register_section && section != expression_section;
  }
};

// Looks through an operand that only refers to another symbol.
symbol_and_offset resolve_operand(symbol& operand) {
  resolve_symbol_value(operand);
  if (!symbol_is_equated(operand)) return {&operand, 0};
  // With `a` equated to `b + 4`, operand `a` gives `b` and 4. Only one step is taken here, and
  // `is_valid` then judges the symbol it led to.
  const expression& value = symbol_value_expression(operand);
  return {value.add_symbol, value.add_number};
}

void resolve_place(reloc_list_entry& entry) {
  const symbol_and_offset place = resolve_operand(*entry.offset_symbol);
  qiv::qiv_section* section = S_GET_SEGMENT(*place.sym);
  if (!place.is_valid() || section == nullptr || !section_is_normal(section) ||
      S_IS_COMMON(*place.sym)) {
    kel_error_where(entry.where, "invalid offset expression");
    return;
  }
  entry.section = section;
  entry.address = place.offset + S_GET_VALUE(*place.sym);
}

// Whether the relocation can go against the symbol's section, with the symbol's value as addend.
bool can_use_section_symbol(const reloc_list_entry& entry) {
  const symbol& sym = *entry.sym;
  if (!S_IS_LOCAL(sym) || !S_IS_DEFINED(sym) || S_IS_COMMON(sym) || symbol_is_section_symbol(sym)) {
    return false;
  }
  const qiv::reloc_howto& howto = *entry.howto;
  const bool holds_any_addend =
      howto.partial_in_place && (!howto.pc_relative || howto.source_mask == ~kel_value{0});
  const auto flags = S_GET_SEGMENT(sym)->flags;
  // The linker may move the pieces of a mergeable section separately, so with an addend the sum
  // could point into the wrong piece.
  return holds_any_addend && !(flags.has(qiv::QIV_SECTION_MERGE) && entry.addend != 0) &&
         !flags.has(qiv::QIV_SECTION_THREAD_LOCAL);
}

symbol& base_symbol(const reloc_list_entry& entry, qiv::qiv_section* section) {
  if (section != absolute_section) return section_symbol(section);
  return entry.howto->pc_relative ? absolute_origin() : absolute_symbol;
}

void resolve_symbol(reloc_list_entry& entry) {
  if (entry.sym == nullptr) entry.sym = &base_symbol(entry, absolute_section);
  const symbol_and_offset operand = resolve_operand(*entry.sym);
  entry.sym = operand.sym;
  entry.addend += operand.offset;
  if (!operand.is_valid()) {
    kel_error_where(entry.where, "invalid reloc expression");
    entry.section = nullptr;
  }
  // The symbol was looked at even if the place was bad, so one entry can report both errors. An
  // entry that will be dropped must not mark its symbol as used.
  if (entry.section == nullptr) return;

  if (can_use_section_symbol(entry)) {
    // The value must be read before the symbol is replaced. A label at 0x10 with addend 4 becomes
    // its section's symbol with addend 0x14.
    entry.addend += S_GET_VALUE(*entry.sym);
    entry.sym = &base_symbol(entry, S_GET_SEGMENT(*entry.sym));
  }
  symbol_mark_reloc_use(*entry.sym);
}

bool by_section(const reloc_list_entry& a, const reloc_list_entry& b) {
  return a.section->id < b.section->id;
}

}  // namespace

void reloc_list_resolve() {
  std::vector<reloc_list_entry>& entries = reloc_list();
  std::for_each(entries.rbegin(), entries.rend(), [](reloc_list_entry& entry) {
    resolve_place(entry);
    resolve_symbol(entry);
  });
  // This must precede the sort, since `by_section` reads through `section`. The sort is stable, so
  // entries of one section keep their order.
  std::erase_if(entries, [](const reloc_list_entry& entry) { return entry.section == nullptr; });
  std::stable_sort(entries.begin(), entries.end(), by_section);
}

// The span is empty if the section has no entries. It points into the list itself, so it holds
// only until the list changes.
std::span<const reloc_list_entry> reloc_list_of(qiv::qiv_section* section) {
  const std::vector<reloc_list_entry>& entries = reloc_list();
  reloc_list_entry key;
  key.section = section;
  const auto [first, last] = std::equal_range(entries.begin(), entries.end(), key, by_section);
  return {first, last};
}

}  // namespace kel
