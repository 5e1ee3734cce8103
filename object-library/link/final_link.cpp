/*
 * Builds the output's symbol table first and its section contents second. The symbols of each
 * input are resolved against the link's hash table, and those that keep their place are appended
 * to one list; a traversal of the table then appends the global names that are still to be
 * written. The two steps share `output_written` and `output_symbol` in the table's entries, which
 * is how the traversal knows what an input has already put in the list. For relocatable output,
 * room for relocations is reserved in the sections before the first link order is carried out.
 */
#include "object-library/link/final_link.h"

#include <utility>

#include "object-library/core/target.h"
#include "object-library/link/input_symbols.h"
#include "object-library/link/link_order.h"
#include "object-library/link/services.h"

namespace qiv {
namespace {

using symbol_list = std::vector<qiv_symbol*>;

// Adds a local symbol named after the input, placed in a section of it that goes to
// `file_symbol_section`. Having no such section is a success with nothing added; false means only
// that no symbol could be made.
bool add_file_symbol(qiv_file& input, const qiv_link_context& context, symbol_list& symbols) {
  if (context.file_symbol_section == nullptr) return true;
  qiv_section* section = qiv_sections_find_if(input, [&](const qiv_section& candidate) {
    return candidate.output_section == context.file_symbol_section;
  });
  if (section == nullptr) return true;
  qiv_symbol* symbol = qiv_make_empty_symbol(input);
  if (symbol == nullptr) return false;
  symbol->name = input.name;
  symbol->flags = QIV_SYMBOL_LOCAL | QIV_SYMBOL_FILE;
  symbol->section = section;
  symbols.push_back(symbol);
  return true;
}

// Null tells the caller to leave the symbol's flags, section and value as they are. A constructor
// symbol with a null `client_data` was passed over by note_entry, and without the test here
// link_entry_of would go on to look it up by name.
generic_link_hash_entry* global_entry_of(const qiv_symbol& symbol, const qiv_file& output,
                                         const qiv_link_context& context) {
  if (!link_symbol_takes_part(symbol) || symbol.flags.has(QIV_SYMBOL_WARNING) ||
      (symbol.flags.has(QIV_SYMBOL_CONSTRUCTOR) && symbol.client_data == nullptr)) {
    return nullptr;
  }
  qiv_link_hash_entry* entry = link_entry_of(symbol, output, context);
  if (entry == nullptr) return nullptr;
  // The real entry carries the output state, since it is the one that the traversal of the table
  // visits, not the warning in front of it.
  return static_cast<generic_link_hash_entry*>(&entry->behind_warning());
}

// Expects an entry at the end of its alias chain. An unresolved name keeps the section and value
// that the input gave it. A weak reference that met a strong definition loses its weak flag and
// becomes global, while a weak definition gets no global flag here.
void take_resolution(qiv_symbol& symbol, const qiv_link_hash_entry& entry) {
  if (entry.is_undefined() || entry.kind == qiv_link_hash_type::fresh) {
    if (entry.kind == qiv_link_hash_type::weak_undefined) symbol.flags |= QIV_SYMBOL_WEAK;
    return;
  }
  if (entry.is_defined()) symbol.flags.clear(QIV_SYMBOL_WEAK | QIV_SYMBOL_CONSTRUCTOR);
  if (entry.kind != qiv_link_hash_type::weak_defined) symbol.flags |= QIV_SYMBOL_GLOBAL;
  set_symbol_from_hash(symbol, entry);
}

// Global symbols come later, from the table.
bool is_written_in_place(const qiv_symbol& symbol, const qiv_file& input,
                         const qiv_link_context& context) {
  const qiv_symbol_flags flags = symbol.flags;
  // Stripping by name comes before the tests of kind, so it applies to globals and locals alike,
  // and only the keep flag outranks it.
  if (!flags.has(QIV_SYMBOL_KEEP) && context.strips(symbol.name)) return false;
  if (flags.has(QIV_SYMBOL_GLOBAL | QIV_SYMBOL_WEAK | QIV_SYMBOL_UNIQUE)) {
    // The slot may by now hold another input's symbol, and without the owner test that symbol
    // would be appended again for each input that refers to it.
    return symbol.owner == &input && flags.has(QIV_SYMBOL_KEEP_POSITION);
  }
  if (flags.has(QIV_SYMBOL_KEEP)) return true;
  // The order of these tests matters: a kept symbol passes whatever its section is, and a
  // debugging symbol is judged by the strip mode alone, before undefined and common sections are
  // ruled out.
  if (qiv_is_indirect(symbol.section)) return false;
  if (flags.has(QIV_SYMBOL_DEBUGGING)) return context.strip_mode == link_strip_mode::none;
  if (qiv_is_undefined(symbol.section) || qiv_is_common(symbol.section)) return false;
  if (flags.has(QIV_SYMBOL_LOCAL)) {
    return !flags.has(QIV_SYMBOL_WARNING) && link_keeps_local_symbol(symbol, input, context);
  }
  return flags.has(QIV_SYMBOL_CONSTRUCTOR);
}

// Turns away a symbol whose input section went to no section in the output's list. The absolute
// section is accepted before its `output_section` is looked at.
bool has_place_in(const qiv_file& output, const qiv_symbol& symbol) {
  return qiv_is_absolute(symbol.section) ||
         qiv_section_is_listed(output, symbol.section->output_section);
}

bool build_symbol_table(qiv_file& output, qiv_link_context& context) {
  symbol_list symbols;
  for (qiv_file& input : context.inputs()) {
    if (!_qiv_generic_link_output_symbols(output, input, context, symbols)) return false;
  }
  const auto write_global = [&](qiv_link_hash_entry& entry) {
    return _qiv_generic_link_write_global_symbol(static_cast<generic_link_hash_entry&>(entry),
                                                 context, output, symbols);
  };
  // A failed visit leaves the list incomplete, and `&&` keeps it from being stored. The list
  // itself is local, so the output gets its own vector of the pointers.
  return qiv_link_hash_traverse(*context.symbol_table, write_global) &&
         link_store_symbols(output, symbols);
}

// Makes room for the section's relocations. Its count then serves as the place of the next one.
bool reserve_relocs(qiv_file& output, qiv_section& section) {
  // If the link orders make 2 relocations themselves and two input sections bring 3 and 4, `count`
  // ends at 9 and the vector gets nine slots.
  uint64_t count = _qiv_count_link_order_relocs(section.map_head);
  for (const link_order& order : link_orders(section)) {
    if (order.type != link_order_type::indirect) continue;
    qiv_file& input = *order.input_section->owner;
    // Relocations are read against the input's symbol vector, so this must follow
    // build_symbol_table, which may have replaced symbols in it.
    const auto relocs = qiv_read_relocs(input, *order.input_section, input.output_symbols());
    if (!relocs) return false;
    qiv_assert(relocs->size() == order.input_section->reloc_count);
    count += relocs->size();
  }
  section.reloc_count = 0;
  if (count == 0) return true;
  const auto vector = qiv_new_array<qiv_reloc*>(output, count);
  if (!vector) return false;
  section.out_relocs = vector->data();
  section.flags |= QIV_SECTION_RELOC;
  return true;
}

bool carry_out(qiv_file& output, qiv_link_context& context, qiv_section& section,
               link_order& order) {
  if (order.is_reloc()) return _qiv_generic_reloc_link_order(output, context, section, order);
  if (order.type == link_order_type::indirect) {
    return generic_indirect_link_order(output, context, section, order, true);
  }
  return _qiv_default_link_order(output, context, section, order);
}

}  // namespace

bool link_keeps_local_symbol(const qiv_symbol& symbol, const qiv_file& input,
                             const qiv_link_context& context) {
  switch (context.discard_mode) {
    case link_discard_mode::merged_labels:
      // Labels are dropped in this mode only from mergeable sections of a non-relocatable link.
      // There the case falls through, and a local label goes while any other local symbol stays.
      if (context.relocatable() || !symbol.section->flags.has(QIV_SECTION_MERGE)) return true;
      [[fallthrough]];
    case link_discard_mode::local_labels: return !qiv_is_local_label(input, symbol);
    case link_discard_mode::none: return true;
    case link_discard_mode::all: break;
  }
  return false;
}

bool _qiv_generic_final_link(qiv_file& output, qiv_link_context& context) {
  link_mark_input_sections(output);
  if (!build_symbol_table(output, context)) return false;
  // A loop of its own, so that each section has its vector and a count of zero before any order is
  // carried out.
  for (qiv_section& section : output.sections()) {
    if (context.relocatable() && !reserve_relocs(output, section)) return false;
  }
  for (qiv_section& section : output.sections()) {
    for (link_order& order : link_orders(section)) {
      if (!carry_out(output, context, section, order)) return false;
    }
  }
  return true;
}

bool _qiv_generic_link_output_symbols(qiv_file& output, qiv_file& input, qiv_link_context& context,
                                      symbol_list& symbols) {
  if (!_qiv_generic_link_read_symbols(input) || !add_file_symbol(input, context, symbols)) {
    return false;
  }
  // `symbol` refers to the slot in the input's own vector, so assigning to it changes what the
  // input's relocations see.
  for (qiv_symbol*& symbol : input.output_symbols()) {
    generic_link_hash_entry* entry = global_entry_of(*symbol, output, context);
    if (entry != nullptr) {
      // Relocations point into this vector, so they all come to name the one symbol.
      if (input.target == output.target && entry->output_symbol != nullptr) {
        symbol = entry->output_symbol;
      }
      take_resolution(*symbol, entry->resolved());
    }
    // A global that is passed over here stays unmarked, which leaves it to the traversal of the
    // table.
    if (!is_written_in_place(*symbol, input, context) || !has_place_in(output, *symbol)) continue;
    symbols.push_back(symbol);
    if (entry != nullptr) {
      entry->output_written = true;
      // Happens when the input is not of the output's format and so offered no symbol. Later
      // inputs that are of that format then share this one.
      if (entry->output_symbol == nullptr) entry->output_symbol = symbol;
    }
  }
  return true;
}

bool _qiv_generic_link_write_global_symbol(generic_link_hash_entry& entry,
                                           qiv_link_context& context, qiv_file& output,
                                           symbol_list& symbols) {
  // The mark is set before the strip test, so a stripped entry counts as dealt with too, and a
  // second call succeeds without adding anything.
  if (std::exchange(entry.output_written, true) || context.strips(entry.key)) return true;
  if (entry.output_symbol == nullptr) {
    entry.output_symbol = qiv_make_empty_symbol(output);
    if (entry.output_symbol == nullptr) return false;
    entry.output_symbol->name = entry.key;
  }
  qiv_symbol& symbol = *entry.output_symbol;
  // A symbol that is made for an alias must lie somewhere too.
  set_symbol_from_hash(symbol, symbol.section == nullptr ? entry.resolved() : entry);
  symbol.flags |= QIV_SYMBOL_GLOBAL;
  symbols.push_back(&symbol);
  return true;
}

}  // namespace qiv
