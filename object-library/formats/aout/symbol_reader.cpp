// An entry's type gives both the flags and the section of its symbol. Names are not copied: they
// point into the string table.

#include "object-library/formats/aout/symbol_reader.h"

#include <algorithm>

#include "object-library/debug/stab_names.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// Up to here, translating the whole table costs little memory.
constexpr uint32_t most_translated_minisymbols = 41665;

// Loads the stored entries and strings of an a.out file on demand, keeps them in the file's
// aout_data and turns them into neutral symbols. aout_slurp_symbol_table_raw fills both tables,
// and i386_aout_emx_32_slurp_symbol_table translates the entries once for the calls that hand out
// symbols. A large table can skip that step: its entries go out as minisymbols and are translated
// one at a time into the caller's scratch symbol. The strings must stay loaded as long as
// translated symbols are in use.
std::optional<qiv_buffer> read_strings(qiv_file& file, qiv_file_offset position) {
  const std::optional<qiv_buffer> word = qiv_read_block(file, position, aout_string_length_size);
  if (!word) return std::nullopt;
  const qiv_size length = util::ByteReader{*word}.u32();
  // A length of 0 means no strings. Two bytes still leave offset 0 valid in RawSymbols::name,
  // which takes one off the size, and they mark the strings as loaded.
  if (length == 0) return qiv_buffer::create(2);
  if (length < aout_string_length_size) return fail(qiv_error::bad_value);

  std::optional<qiv_buffer> strings = qiv_read_block(file, position, length);
  // The extra byte lies past the stored table: for a length of 100 the buffer has 101 bytes and
  // RawSymbols::name accepts offsets 0 to 99.
  if (!strings || !strings->resize(uint64_t{length} + 1)) return std::nullopt;
  // Offset 0 means no name, so the length stored there must read as an empty string.
  std::fill_n(strings->begin(), aout_string_length_size, 0);
  return strings;
}

bool load_strings(qiv_file& file) {
  aout_data& own = aout_data_of(file);
  if (!own.strings.empty()) return true;
  std::optional<qiv_buffer> strings = read_strings(file, aout_positions_of(own.exec).strings);
  if (strings) own.strings = std::move(*strings);
  return strings.has_value();
}

// The first match decides, and the special types are tested before the plain ones. An N_UNDF |
// N_EXT entry with value 0 is merely undefined and gets no flag; with value 16 it is a common
// symbol and keeps its scope.
qiv_symbol_flags flags_of(const aout_external_nlist& entry) {
  const qiv_symbol_flags scope = entry.is_external() ? QIV_SYMBOL_GLOBAL : QIV_SYMBOL_LOCAL;
  if (entry.is_stab() || entry.type == N_FN) return QIV_SYMBOL_DEBUGGING;
  if (entry.is_emx()) return aout_emx_flag(entry);
  if (entry.type == N_WARNING) return QIV_SYMBOL_WARNING | QIV_SYMBOL_DEBUGGING;
  if (entry.type == N_WEAKU || entry.is_weak_definition()) return QIV_SYMBOL_WEAK;
  if (entry.is_either(N_INDR)) return scope | QIV_SYMBOL_INDIRECT | QIV_SYMBOL_DEBUGGING;
  if (entry.is_set_element()) return scope | QIV_SYMBOL_CONSTRUCTOR;
  return entry.type == (N_UNDF | N_EXT) && entry.value == 0 ? qiv_symbol_flags{} : scope;
}

// The value becomes relative to the section: 0x1040 in a section at 0x1000 turns into 0x40.
// entry_for in symbol_writer.cpp adds the address back.
bool translate_symbol(qiv_file& file, const aout_external_nlist& entry, aout_symbol& symbol) {
  const std::optional<std::string_view> name = RawSymbols{file}.name(entry);
  if (!name) return false;
  qiv_section& section = aout_section_of_entry(aout_data_of(file), entry);
  symbol = {{&file, *name, entry.value - section.vma, flags_of(entry), &section},
            entry.desc,
            entry.other,
            entry.type};
  return true;
}

bool i386_aout_emx_32_slurp_symbol_table(qiv_file& file) {
  aout_data& own = aout_data_of(file);
  if (!own.symbols.empty()) return true;
  // Entries that an earlier caller loaded stay; those read just for this translation are released
  // at the end.
  const bool was_loaded = !own.raw_symbols.empty();
  const std::optional<RawSymbols> raw = aout_slurp_symbol_table_raw(file);
  if (!raw) return false;
  std::vector<aout_symbol> symbols(raw->size());
  for (uint32_t i = 0; i < raw->size(); ++i) {
    if (!translate_symbol(file, (*raw)[i], symbols[i])) return false;
  }
  // Set only after the whole loop has succeeded, so a failure leaves no partial table.
  own.symbols = std::move(symbols);
  if (!was_loaded) own.raw_symbols = {};
  return true;
}

// Reading and converting minisymbols both ask here, so they agree on the form: 41665 symbols are
// translated, 41666 stay raw.
bool has_raw_minisymbols(const qiv_file& file, bool dynamic) {
  return !dynamic && aout_data_of(file).raw_symbol_count() > most_translated_minisymbols;
}

// A symbol of another format shows zeros.
aout_symbol stab_fields_of(const qiv_symbol& symbol) {
  const aout_symbol* own = aout_symbol_of(symbol);
  return own != nullptr ? *own : aout_symbol{};
}

}  // namespace

aout_external_nlist RawSymbols::operator[](uint32_t index) const {
  return aout_read_nlist(util::ByteReader{own_.raw_symbols}.at(uint64_t{index} * aout_nlist_size));
}

std::optional<std::string_view> RawSymbols::name(const aout_external_nlist& entry) const {
  // The strings must be loaded by now, since one less than the size of an empty buffer would wrap
  // to the largest size_t and defeat the check below.
  const size_t string_size = own_.strings.size() - 1;
  if (entry.strx >= string_size) {
    _qiv_error_handler("%pB: invalid string offset %llu >= %llu", file_, entry.strx, string_size);
    return fail(qiv_error::bad_value);
  }
  return util::ByteReader{own_.strings}.at(entry.strx).c_string();
}

std::optional<RawSymbols> aout_slurp_symbol_table_raw(qiv_file& file) {
  aout_data& own = aout_data_of(file);
  if (own.raw_symbol_count() == 0) return RawSymbols{file};
  if (own.raw_symbols.empty()) {
    std::optional<qiv_buffer> entries = qiv_read_block(file, aout_positions_of(own.exec).symbols,
                                                       own.raw_symbol_count() * aout_nlist_size);
    if (!entries) return std::nullopt;
    own.raw_symbols = std::move(*entries);
  }
  if (!load_strings(file)) return std::nullopt;
  return RawSymbols{file};
}

void aout_free_cached_symbols(qiv_file& file) {
  aout_data& own = aout_data_of(file);
  own.raw_symbols = {};
  if (own.symbols.empty()) own.strings = {};
}

qiv_section& aout_section_of_entry(const aout_data& own, const aout_external_nlist& entry) {
  if (entry.type == (N_UNDF | N_EXT)) {
    // The value of a common symbol is its size, so 12 means a common block of 12 bytes and 0 a
    // plain undefined name.
    return entry.value != 0 ? qiv_common_section : qiv_undefined_section;
  }
  if (entry.type == N_WEAKU) return qiv_undefined_section;
  return entry.is_either(N_INDR) ? qiv_indirect_section : own.section_of(entry.section_type());
}

qiv_symbol_flags aout_emx_flag(const aout_external_nlist& entry) {
  if (entry.is_either(N_EMX_LOWER_E)) return QIV_SYMBOL_EMX_LOWER_E;
  return entry.is_either(N_EMX_UPPER_E) ? QIV_SYMBOL_EMX_UPPER_E : QIV_SYMBOL_EMX_X;
}

qiv_symbol* i386_aout_emx_32_make_empty_symbol(qiv_file& file) {
  auto* symbol = qiv_new<aout_symbol>(file);
  if (symbol != nullptr) symbol->owner = &file;
  return symbol;
}

qiv_count i386_aout_emx_32_get_symtab_upper_bound(qiv_file& file) {
  if (!i386_aout_emx_32_slurp_symbol_table(file)) return -1;
  // One slot more than there are symbols leaves room for the null at which StabWalk::run stops: 3
  // symbols take 32 bytes with 8-byte pointers.
  return (std::ssize(aout_data_of(file).symbols) + 1) * qiv_count{sizeof(qiv_symbol*)};
}

qiv_count i386_aout_emx_32_canonicalize_symtab(qiv_file& file, std::span<qiv_symbol*> vector) {
  if (!i386_aout_emx_32_slurp_symbol_table(file)) return -1;
  return aout_point_at(std::span{aout_data_of(file).symbols}, vector);
}

std::optional<qiv_minisymbols> i386_aout_emx_32_read_minisymbols(qiv_file& file, bool dynamic) {
  if (!dynamic && !aout_slurp_symbol_table_raw(file)) return std::nullopt;
  if (!has_raw_minisymbols(file, dynamic)) return _qiv_generic_read_minisymbols(file, dynamic);
  // The entries leave the file's data here, while the strings stay for converting them.
  const qiv_buffer entries = std::move(aout_data_of(file).raw_symbols);
  return qiv_minisymbols{{entries.begin(), entries.end()}, aout_nlist_size};
}

qiv_symbol* i386_aout_emx_32_minisymbol_to_symbol(qiv_file& file, bool dynamic, Bytes minisymbol,
                                                  qiv_symbol& scratch) {
  if (!has_raw_minisymbols(file, dynamic)) {
    return _qiv_generic_minisymbol_to_symbol(file, dynamic, minisymbol, scratch);
  }
  // The cast below is valid only for an aout_symbol, such as i386_aout_emx_32_make_empty_symbol
  // makes.
  if (aout_symbol_of(scratch) == nullptr) return fail(qiv_error::invalid_operation);
  const bool translated =
      load_strings(file) && translate_symbol(file, aout_read_nlist(util::ByteReader{minisymbol}),
                                             static_cast<aout_symbol&>(scratch));
  return translated ? &scratch : nullptr;
}

qiv_symbol_information i386_aout_emx_32_get_symbol_info(qiv_file&, qiv_symbol& symbol) {
  qiv_symbol_information information = qiv_symbol_info(symbol);
  if (information.class_letter != '?') return information;
  const aout_symbol stab = stab_fields_of(symbol);
  information.class_letter = '-';
  information.stab_type = stab.type;
  information.stab_other = stab.other;
  information.stab_description = stab.desc;
  if (const std::optional<std::string_view> name = stab_type_name(stab.type)) {
    information.stab_name = *name;
  } else {
    // stab_name is a view, so its text must outlive the call; the next type without a name
    // overwrites it.
    static std::string number;
    number = util::format("(%d)", stab.type);
    information.stab_name = number;
  }
  return information;
}

void i386_aout_emx_32_print_symbol(qiv_file& file, std::FILE* stream, qiv_symbol& symbol,
                                   qiv_print_style style) {
  const aout_symbol stab = stab_fields_of(symbol);
  switch (style) {
    case qiv_print_style::name: util::print(stream, "%s", symbol.name); break;
    case qiv_print_style::more:
      util::print(stream, "%4x %2x %2x", stab.desc, stab.other, stab.type);
      break;
    case qiv_print_style::all:
      qiv_print_symbol_vandf(file, stream, symbol);
      util::print(stream, " %-5s %04x %02x %02x", symbol.section->name, stab.desc, stab.other,
                  stab.type);
      // Null data marks a missing name, while an empty name still prints the space.
      if (symbol.name.data() != nullptr) util::print(stream, " %s", symbol.name);
      break;
  }
}

}  // namespace qiv
