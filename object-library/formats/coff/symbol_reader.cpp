// Makes a library symbol of each symbol entry in the native table.

#include "object-library/formats/coff/symbol_reader.h"

#include "object-library/formats/coff/line_numbers.h"
#include "object-library/formats/coff/native_table.h"
#include "object-library/formats/coff/raw_tables.h"
#include "object-library/formats/coff/sections.h"

namespace qiv {
namespace {

using enum coff_storage_class;

// Refines what make_symbol has set. The section found from the entry's number stays, except for
// common and undefined symbols, whose number names no section and which get the library's special
// sections instead.
void bind_external(qiv_file& file, coff_symbol_entry& entry, qiv_symbol& symbol) {
  qiv_symbol_flags if_function;
  if (coff_is_function_type(entry.type))
    if_function = QIV_SYMBOL_FUNCTION | QIV_SYMBOL_KEEP_POSITION;

  // The classifier must run before the value is copied below, since it sets the value of a section
  // symbol to 0 in the entry itself. The copy that make_symbol took earlier may still hold the old
  // number.
  switch (coff_classify_symbol(file, entry)) {
    case coff_symbol_kind::global: symbol.flags = QIV_SYMBOL_GLOBAL | if_function; break;
    case coff_symbol_kind::local: symbol.flags = QIV_SYMBOL_LOCAL | if_function; break;
    case coff_symbol_kind::pe_section: symbol.flags = QIV_SYMBOL_SECTION | QIV_SYMBOL_GLOBAL; break;
    // The entry's value is not 0 here. For a common symbol it is the size wanted, and it is kept
    // as the symbol's value.
    case coff_symbol_kind::common: symbol.section = &qiv_common_section; break;
    case coff_symbol_kind::undefined: symbol.section = &qiv_undefined_section; break;
  }
  symbol.value = entry.value;
  // This overrides the flags from the switch: a section symbol with number 3 becomes plain local,
  // while one with a negative number keeps the section and global flags.
  if (entry.storage_class == section && entry.section_number > 0) symbol.flags = QIV_SYMBOL_LOCAL;
  // The weak flag is added to the others rather than replacing them, so a defined weak function
  // stays global and keeps its function flags.
  if (entry.storage_class == weak_external || entry.storage_class == plain_weak_external) {
    symbol.flags.set(QIV_SYMBOL_WEAK);
  }
}

// Nothing for a class that the library does not know.
std::optional<qiv_symbol_flags> flags_of_local(const coff_symbol_entry& entry,
                                               std::string_view name) {
  switch (entry.storage_class) {
    case none:
      // Some linkers leave slots that are all zero.
      if (entry.type != coff_null_type || entry.value != 0 || entry.section_number != 0) break;
      // An empty set of flags still counts as known. With any of the three fields nonzero, the
      // entry leaves the switch and is reported as unrecognized.
      return qiv_symbol_flags{};
    case static_:
    case label:
      return entry.section_number == coff_debug_section_number ? QIV_SYMBOL_DEBUGGING
                                                               : QIV_SYMBOL_LOCAL;
    case static_label: return QIV_SYMBOL_GLOBAL;
    case block:
    case function:
    case end_of_function:
      // Of these marker symbols only ".bf" gets the relocated flag; ".ef", for example, is plain
      // debugging.
      return name == ".bf" ? QIV_SYMBOL_DEBUGGING | QIV_SYMBOL_DEBUG_RELOCATED
                           : QIV_SYMBOL_DEBUGGING;
    case automatic:
    case register_:
    case structure_member:
    case argument:
    case structure_tag:
    case union_member:
    case union_tag:
    case type_definition:
    case enumeration_tag:
    case enumeration_member:
    case register_parameter:
    case bit_field:
    case end_of_structure:
    case file:
    case hidden: return QIV_SYMBOL_DEBUGGING;
    default: break;
  }
  return std::nullopt;
}

bool is_external_class(coff_storage_class storage_class) {
  return storage_class == external || storage_class == system || storage_class == weak_external ||
         storage_class == plain_weak_external;
}

// False when the storage class is unknown; the symbol is then a debugging symbol.
bool make_symbol(qiv_file& owner, coff_native_entry& native, std::string_view name,
                 qiv_coff_symbol& symbol) {
  // A reference, not a copy: the classifier may clear the value, and that change has to reach the
  // native table.
  coff_symbol_entry& entry = native.symbol;
  symbol.owner = &owner;
  symbol.name = name;
  symbol.value = entry.value;
  symbol.section = &coff_section_from_target_index(owner, entry.section_number);
  symbol.native_entries = &native;
  // The section class goes this way although it is not external, because it too needs the
  // classifier to settle its value and its section.
  if (is_external_class(entry.storage_class) || entry.storage_class == section) {
    bind_external(owner, entry, symbol);
    return true;
  }
  const std::optional<qiv_symbol_flags> flags = flags_of_local(entry, name);
  // The symbol is completed even when its class is unknown, so the array has no half-made element.
  // The false result then marks the whole table as damaged.
  symbol.flags = flags.value_or(QIV_SYMBOL_DEBUGGING);
  if (flags) return true;
  _qiv_error_handler("%pB: unrecognized storage class %d for %s symbol `%s'", owner,
                     entry.storage_class, symbol.section->name, name);
  return fail(qiv_error::bad_value);
}

}  // namespace

coff_symbol_kind coff_classify_symbol(qiv_file& file, coff_symbol_entry& symbol) {
  const bool has_section = symbol.section_number != coff_undefined_section_number;
  if (is_external_class(symbol.storage_class)) {
    if (has_section) return coff_symbol_kind::global;
    // An external symbol without a section is told apart by its value alone: 16 means a common
    // symbol, 0 an undefined one.
    return symbol.value != 0 ? coff_symbol_kind::common : coff_symbol_kind::undefined;
  }
  if (symbol.storage_class == section) {
    symbol.value = 0;
    return has_section ? coff_symbol_kind::pe_section : coff_symbol_kind::undefined;
  }
  // A compiler may leave a static symbol behind when it has inlined every use of a function.
  if (!has_section && symbol.storage_class != static_) {
    // Only a warning: the symbol is still classified as local. A name that cannot be read is shown
    // as empty.
    _qiv_error_handler("warning: %pB: local symbol `%s' has no section", file,
                       coff_get_symbol_name(file, symbol).value_or(""));
  }
  return coff_symbol_kind::local;
}

bool coff_read_symbol_table(qiv_file& file) {
  coff_file_data& data = coff_data(file);
  // The damage is remembered, so each later call fails at once instead of reading again and
  // repeating the messages.
  if (data.symbols_are_damaged) return fail(qiv_error::bad_value);
  if (!data.symbols.empty()) return true;
  const auto table = coff_get_normalized_symtab(file);
  if (!table) return false;
  // Both arrays have a slot for each native entry, auxiliary ones included, since the number of
  // symbols is known only after the loop. The symbol array is then cut down to the part in use.
  const auto symbols = qiv_new_array<qiv_coff_symbol>(file, table->size());
  const auto conversion = qiv_new_array<uint32_t>(file, table->size());
  if (!symbols || !conversion) return false;

  bool sound = true;
  uint32_t count = 0;
  for (size_t index = 0; index < table->size(); ++index) {
    // The conversion table leads from an index in the native table to one in the symbol array. A
    // symbol with two auxiliary entries followed by a second symbol gives 0, no_symbol, no_symbol,
    // 1.
    coff_native_entry& native = (*table)[index];
    (*conversion)[index] = native.is_symbol ? count : coff_file_data::no_symbol;
    if (native.is_symbol) {
      // The call stands to the left of `&&` so that it runs even after an earlier failure; the
      // other way round, the symbols after a bad one would stay unmade.
      sound = make_symbol(file, native, data.native_names[index], (*symbols)[count++]) && sound;
    }
  }
  data.symbols = symbols->first(count);
  data.conversion_table = *conversion;
  file.symbol_count = count;
  // Line numbers are read even if a symbol was bad, because that call is evaluated first.
  data.symbols_are_damaged = !coff_read_linenumbers(file) || !sound;
  return !data.symbols_are_damaged;
}

qiv_count coff_get_symtab_upper_bound(qiv_file& file) {
  if (!coff_backend(file).read_symbol_table(file)) return -1;
  // The size is in bytes and has room for the closing null: three symbols need four pointers.
  return static_cast<qiv_count>((coff_data(file).symbols.size() + 1) * sizeof(qiv_symbol*));
}

qiv_count coff_canonicalize_symtab(qiv_file& file, std::span<qiv_symbol*> symbols) {
  if (!coff_backend(file).read_symbol_table(file)) return -1;
  const std::span<qiv_coff_symbol> own = coff_data(file).symbols;
  // The span must be longer than the symbol count, again for the null. With three symbols, a span
  // of three is refused and one of four is accepted.
  if (symbols.size() <= own.size()) return fail_count(qiv_error::invalid_operation);
  // The pointers lead into the file's own array, so the caller must not free the symbols.
  for (size_t i = 0; i < own.size(); ++i) symbols[i] = &own[i];
  symbols[own.size()] = nullptr;
  return static_cast<qiv_count>(own.size());
}

}  // namespace qiv
