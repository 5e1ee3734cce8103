// Orders and numbers the symbols of an output.

#include "object-library/formats/coff/symbol_numbering.h"

#include "object-library/formats/coff/layout.h"
#include "object-library/formats/coff/link_settings.h"
#include "object-library/formats/coff/private_data.h"

namespace qiv {
namespace {

// Puts an output's symbols in order, numbers their table entries, and turns pointers between
// entries into those numbers. `coff_renumber_symbols` sorts the symbols into the groups below,
// whose values serve as array indices, and then sets each kept native entry's index, value and
// section number. `coff_mangle_symbols` has to run after it, since it reads the `output_index`
// stored there. Symbols without native entries get theirs from `coff_alien_symbol_entry`, which
// numbering calls only to count their slots. Values are computed from the output sections'
// placement, so that must be settled first.
enum symbol_group : uint8_t { in_place, defined_globals, undefined, group_count };

// A function stays among the debugging symbols that describe it.
symbol_group group_of(const qiv_symbol& symbol) {
  // Tested first, so that this flag holds even an undefined symbol among those in place.
  if (symbol.flags.has(QIV_SYMBOL_KEEP_POSITION)) return in_place;
  if (qiv_is_undefined(symbol.section)) return undefined;
  if (qiv_is_common(symbol.section)) return defined_globals;
  const bool is_global = symbol.flags.has(QIV_SYMBOL_GLOBAL | QIV_SYMBOL_WEAK);
  return is_global && !symbol.flags.has(QIV_SYMBOL_FUNCTION) ? defined_globals : in_place;
}

// A counting sort, which keeps the order within each group. With group sizes 3, 1 and 1 the groups
// start at 0, 3 and 4, and 4 is returned.
std::optional<uint32_t> sort_into_groups(qiv_file& file) {
  const qiv_symbol_table symbols = file.output_symbols();
  const auto sorted = qiv_new_array<qiv_symbol*>(file, symbols.size() + 1);
  if (!sorted) return std::nullopt;

  std::array<uint32_t, group_count> sizes{};
  for (const qiv_symbol* symbol : symbols) ++sizes[group_of(*symbol)];
  const uint32_t first_undefined = sizes[in_place] + sizes[defined_globals];
  std::array<uint32_t, group_count> next{0, sizes[in_place], first_undefined};
  for (qiv_symbol* symbol : symbols) (*sorted)[next[group_of(*symbol)]++] = symbol;
  // Replaced only once the new array is filled; when memory is short, the old order stands.
  file.out_symbols = sorted->data();
  return first_undefined;
}

bool has_no_place(const qiv_symbol& symbol) {
  return qiv_is_undefined(symbol.section) || qiv_is_common(symbol.section);
}

// A PE symbol counts from the start of the section it is written in, and any other from address 0.
void place_in_section(const qiv_file& file, const qiv_symbol& symbol, coff_symbol_entry& entry) {
  const qiv_section& output = coff_output_section(*symbol.section);
  const coff_symbol_home home = coff_symbol_home_of(file, output);
  entry.section_number = home.section_number;
  entry.value = symbol.value + symbol.section->output_offset;
  if (coff_data(file).is_pe) {
    entry.value += home.distance;
    return;
  }
  // With value 0x10, output offset 0x200 and an output `vma` of 0x1000 this gives 0x1210, where a
  // PE symbol has 0x210 plus the home's distance.
  entry.value += entry.storage_class == coff_storage_class::static_label ? output.lma : output.vma;
}

void fix_value(const qiv_file& file, const qiv_symbol& symbol, coff_symbol_entry& entry) {
  entry.value = symbol.value;
  if (qiv_is_common(symbol.section)) {
    entry.section_number = coff_undefined_section_number;
    return;
  }
  // Such a symbol's value is no address, so no section address is added and its section number
  // stays as it was.
  if (symbol.flags.has(QIV_SYMBOL_DEBUGGING) && !symbol.flags.has(QIV_SYMBOL_DEBUG_RELOCATED)) {
    return;
  }
  if (!qiv_assert(symbol.section != nullptr)) {
    entry.section_number = coff_absolute_section_number;
  } else if (qiv_is_undefined(symbol.section)) {
    entry.section_number = coff_undefined_section_number;
    entry.value = 0;
  } else {
    place_in_section(file, symbol, entry);
  }
}

void number_entries(qiv_file& file) {
  uint32_t index = 0;
  uint32_t position = 0;
  coff_symbol_entry* last_file = nullptr;
  for (qiv_symbol* symbol : file.output_symbols()) {
    // This counts symbols, while `index` counts table slots: a symbol with two auxiliary entries
    // moves the one by 1 and the other by 3.
    symbol->client_index = position++;
    coff_native_entry* native = coff_native_entries_of(*symbol);
    if (native == nullptr) {
      if (const auto entry = coff_alien_symbol_entry(file, *symbol)) index += 1 + entry->aux_count;
      continue;
    }
    qiv_assert(native->is_symbol);
    // Whatever points at a symbol that is left out gets the next one.
    native->output_index = index;
    if (coff_is_discarded_symbol(file, *symbol)) continue;

    if (native->symbol.storage_class == coff_storage_class::file) {
      // Links the file symbols into a chain: with file symbols at 0 and 7, the first gets value 7.
      // The last one keeps the value it had.
      if (last_file != nullptr) last_file->value = index;
      last_file = &native->symbol;
    } else {
      fix_value(file, *symbol, native->symbol);
    }
    ++index;
    for (coff_native_entry& aux : native->aux_entries()) aux.output_index = index++;
  }
  coff_data(file).conversion_table_size = index;
}

void resolve_line_index(const qiv_file& file, qiv_symbol& symbol, coff_symbol_entry& entry) {
  qiv_assert(symbol.flags.has(QIV_SYMBOL_DEBUGGING));
  // Turns the index of a line entry into a file position: index 3, with lines at 0x400 and entries
  // of 6 bytes, gives 0x412.
  entry.value = static_cast<uint32_t>(coff_output_section(*symbol.section).lines_pos) +
                entry.value * coff_backend(file).line_entry_size;
  symbol.section = &qiv_absolute_section;
}

// The order of the tests matters: a symbol flagged both local and weak becomes static. Undefined
// and common symbols with none of these flags end up external.
coff_storage_class alien_storage_class(const qiv_file& file, qiv_symbol_flags flags) {
  if (flags.has(QIV_SYMBOL_FILE)) return coff_storage_class::file;
  if (flags.has(QIV_SYMBOL_LOCAL)) return coff_storage_class::static_;
  if (flags.has(QIV_SYMBOL_WEAK)) return coff_weak_class(coff_data(file).is_pe);
  return coff_storage_class::external;
}

}  // namespace

// The result is a position among the symbols, not a table index. It is empty when memory is short,
// and then nothing has been numbered.
std::optional<uint32_t> coff_renumber_symbols(qiv_file& file) {
  const std::optional<uint32_t> first_undefined = sort_into_groups(file);
  if (first_undefined) number_entries(file);
  return first_undefined;
}

void coff_mangle_symbols(qiv_file& file) {
  for (qiv_symbol* symbol : file.output_symbols()) {
    coff_native_entry* native = coff_native_entries_of(*symbol);
    if (native == nullptr) continue;
    // Taking the pointer out as it is used keeps a second call from changing the value again. The
    // target may lie further on in the table, as all indices were set beforehand.
    if (const auto* target = std::exchange(native->index_target, nullptr)) {
      native->symbol.value = target->output_index;
    }
    if (std::exchange(native->value_is_line_index, false)) {
      resolve_line_index(file, *symbol, native->symbol);
    }
    for (coff_native_entry& entry : native->aux_entries()) {
      qiv_assert(!entry.is_symbol);
      if (const auto* target = std::exchange(entry.index_target, nullptr)) {
        entry.aux.set(coff_aux::tag_index, target->output_index);
      }
      if (const auto* target = std::exchange(entry.end_target, nullptr)) {
        entry.aux.set(coff_aux::end_index, target->output_index);
      }
    }
  }
}

qiv_section& coff_output_section(qiv_section& section) {
  return section.output_section != nullptr ? *section.output_section : section;
}

coff_symbol_entry coff_place_symbol(const qiv_file& file, const qiv_symbol& symbol) {
  coff_symbol_entry entry{.value = symbol.value};
  // An undefined or common symbol keeps its own value and the section number 0 that a fresh entry
  // has.
  if (symbol.section == nullptr || has_no_place(symbol)) return entry;
  place_in_section(file, symbol, entry);
  if (symbol.owner != nullptr && coff_has_file_data(*symbol.owner)) {
    entry.flags = static_cast<uint16_t>(symbol.owner->flags.bits());
  }
  return entry;
}

bool coff_is_discarded_symbol(const qiv_file& file, const qiv_symbol& symbol) {
  // A symbol that was absolute from the start is kept; only one whose section was sent to the
  // absolute section counts as discarded.
  return symbol.section != nullptr && qiv_is_absolute(symbol.section->output_section) &&
         !qiv_is_absolute(symbol.section) && coff_strips_discarded_symbols(file);
}

std::optional<coff_symbol_entry> coff_alien_symbol_entry(const qiv_file& file,
                                                         const qiv_symbol& symbol) {
  if (coff_is_discarded_symbol(file, symbol)) return std::nullopt;
  coff_symbol_entry entry;
  if (has_no_place(symbol) || !symbol.flags.has(QIV_SYMBOL_FILE | QIV_SYMBOL_DEBUGGING)) {
    entry = coff_place_symbol(file, symbol);
  } else if (symbol.flags.has(QIV_SYMBOL_FILE)) {
    // The single auxiliary entry is for the file form.
    entry = {.section_number = coff_debug_section_number, .aux_count = 1};
  } else {
    // Another format's debugging symbol means nothing here.
    return std::nullopt;
  }
  // Set last, because both branches above overwrite the whole entry.
  entry.storage_class = alien_storage_class(file, symbol.flags);
  return entry;
}

}  // namespace qiv
