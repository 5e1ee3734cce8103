// A symbol's type is worked out from its section and then refined by its flags. Only a symbol that
// was made by an a.out file has a type of its own to fall back on.

#include "object-library/formats/aout/symbol_writer.h"

#include "object-library/formats/aout/object_writer.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// Turns neutral symbols into stored a.out entries and writes them with their strings. For each
// output symbol i386_aout_emx_32_write_syms has entry_for work out address and type, and
// OutputSymbols::add append the entry and its name. Nothing reaches the file until
// OutputSymbols::write, which puts out the entries, the length of the strings and the strings, in
// that order. A failure on one symbol therefore ends the call before anything is written.
uint8_t absolute_type(qiv_symbol_flags flags) {
  if (flags.has(QIV_SYMBOL_EMX_LOWER_E)) return N_EMX_LOWER_E;
  if (flags.has(QIV_SYMBOL_EMX_UPPER_E)) return N_EMX_UPPER_E;
  return flags.has(QIV_SYMBOL_EMX_X) ? N_EMX_X : N_ABS;
}

std::optional<uint8_t> type_from_section(const qiv_file& file, const qiv_symbol& symbol,
                                         const qiv_section& section) {
  const aout_symbol* own = aout_symbol_of(symbol);
  const uint8_t kept = own != nullptr ? own->type & ~N_TYPE : 0;
  // Absolute goes first, because the next test takes N_ABS from type_of to mean that the section
  // is none of the file's own segments.
  if (qiv_is_absolute(&section)) return kept | absolute_type(symbol.flags);
  if (const uint8_t type = aout_data_of(file).type_of(&section); type != N_ABS) return kept | type;
  // Both are stored alike; on reading, a value other than 0 tells a common symbol from an
  // undefined one.
  if (qiv_is_undefined(&section) || qiv_is_common(&section)) return N_UNDF | N_EXT;
  if (qiv_is_indirect(&section)) return N_INDR;
  if (aout_section_merges_with_text(file, section)) return kept | N_TEXT;
  return aout_refuse_section(file, section);
}

uint8_t set_element_type(const aout_symbol* own, uint8_t type) {
  if (own == nullptr || own->type == N_UNDF) return aout_set_type(type) | (type & N_EXT);
  // A plain N_DATA becomes the matching set type, while N_DATA | N_EXT, or a type that is a set
  // type already, is kept.
  const bool names_section = own->type >= N_ABS && own->type <= N_BSS && (own->type & N_EXT) == 0;
  return names_section ? aout_set_type(own->type) : own->type;
}

uint8_t refined_by_flags(const qiv_symbol& symbol, uint8_t type) {
  const aout_symbol* own = aout_symbol_of(symbol);
  const qiv_symbol_flags flags = symbol.flags;
  if (flags.has(QIV_SYMBOL_WARNING)) type = N_WARNING;
  // flags_of gives a warning both flags, so one read from a.out gets its own type back, and
  // N_WARNING stays for a symbol of another format.
  if (flags.has(QIV_SYMBOL_DEBUGGING)) {
    if (own != nullptr) type = own->type;
  } else if (flags.has(QIV_SYMBOL_GLOBAL)) {
    type |= N_EXT;
  } else if (flags.has(QIV_SYMBOL_LOCAL)) {
    type &= ~N_EXT;
  }
  if (flags.has(QIV_SYMBOL_CONSTRUCTOR)) type = set_element_type(own, type);
  return flags.has(QIV_SYMBOL_WEAK) ? aout_weak_type(type) : type;
}

std::optional<aout_external_nlist> entry_for(const qiv_file& file, const qiv_symbol& symbol) {
  const qiv_section* section = symbol.section;
  if (section == nullptr) {
    _qiv_error_handler("%pB: can not represent section for symbol `%s' in a.out object file format",
                       file, symbol.name.data() != nullptr ? symbol.name : "*unknown*");
    return fail(qiv_error::nonrepresentable_section);
  }
  aout_external_nlist entry{.value = symbol.value};
  // A symbol moves along with its input section: value 0x10 at output offset 0x200 in a section at
  // 0x10000 gives 0x10210. The type, too, is judged by the output section.
  if (section->output_section != nullptr) {
    entry.value += section->output_offset;
    section = section->output_section;
  }
  entry.value += section->vma;

  const std::optional<uint8_t> type = type_from_section(file, symbol, *section);
  if (!type) return std::nullopt;
  entry.type = refined_by_flags(symbol, *type);
  if (const aout_symbol* own = aout_symbol_of(symbol)) {
    entry.other = own->other;
    entry.desc = own->desc;
  }
  return entry;
}

bool aout_emit_stringtab(qiv_file& file, const qiv_strtab& strings, bool has_symbols) {
  std::array<uint8_t, aout_string_length_size> length{};
  // The length counts its own word, so 20 bytes of strings are stored as 24.
  if (has_symbols) {
    util::ByteWriter{length}.u32(_qiv_stringtab_size(strings) + aout_string_length_size);
  }
  return qiv_write_all(file, length) && _qiv_stringtab_emit(file, strings);
}

}  // namespace

std::optional<OutputSymbols> OutputSymbols::create(qiv_file& file) {
  std::optional<qiv_strtab> strings = _qiv_stringtab_init();
  if (!strings) return std::nullopt;
  return OutputSymbols{file, std::move(*strings)};
}

std::optional<uint32_t> OutputSymbols::add(std::string_view name, aout_external_nlist entry,
                                           bool copy) {
  entry.strx = 0;
  if (!name.empty()) {
    const bool share = !file_.flags.has(QIV_FILE_TRADITIONAL_FORMAT);
    const std::optional<qiv_size> offset = _qiv_stringtab_add(strings_, name, share, copy);
    if (!offset) return std::nullopt;
    // Offsets count from the length word, so the first string has offset 4, and 0 is left for no
    // name.
    entry.strx = *offset + aout_string_length_size;
  }
  if (!entries_.append(aout_encode_nlist(entry))) return std::nullopt;
  return size() - 1;
}

bool OutputSymbols::write() const {
  return qiv_write_all(file_, entries_) && aout_emit_stringtab(file_, strings_, size() != 0);
}

bool i386_aout_emx_32_write_syms(qiv_file& file) {
  std::optional<OutputSymbols> table = OutputSymbols::create(file);
  if (!table) return false;
  for (qiv_symbol* symbol : file.output_symbols()) {
    const std::optional<aout_external_nlist> entry = entry_for(file, *symbol);
    const std::optional<uint32_t> index =
        entry ? table->add(symbol->name, *entry, false) : std::nullopt;
    if (!index) return false;
    // Relocations are written after this and refer to their symbols by index.
    symbol->client_index = *index;
  }
  return table->write();
}

}  // namespace qiv
