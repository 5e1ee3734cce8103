// The field of an a.out relocation holds what is right for the addresses that the file's own
// sections have. An entry names either a symbol, whose address is still to be added, or the section
// whose movement is.

#include "object-library/formats/aout/relocations.h"

#include <algorithm>

#include "object-library/formats/aout/relocation_kinds.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

constexpr uint32_t most_relocs = 0x1ffffffe;

std::optional<uint32_t> stored_count(const qiv_file& file, const qiv_section& section) {
  const aout_data& own = aout_data_of(file);
  switch (own.type_of(&section)) {
    case N_TEXT: return own.exec.trsize / own.reloc_entry_size;
    case N_DATA: return own.exec.drsize / own.reloc_entry_size;
    case N_BSS: return 0;
    default: return fail(qiv_error::invalid_operation);
  }
}

// Those that a client has attached to the section.
std::span<qiv_reloc*> attached_relocs(const qiv_section& section) {
  return {section.out_relocs, section.out_relocs != nullptr ? section.reloc_count : 0};
}

// The addend takes the file's own addresses back out of the field.
qiv_reloc swap_reloc_in(const qiv_file& file, const qiv_section& section,
                        const aout_reloc_entry& entry, qiv_symbol_table symbols) {
  const aout_data& own = aout_data_of(file);
  qiv_reloc reloc{qiv_absolute_section.symbol_ptr, entry.address, entry.addend,
                  aout_howto_of_kind(file, entry.kind)};
  if (!aout_reloc_names_symbol(entry, own.reloc_entry_size)) {
    const qiv_section& target = own.section_of(entry.index & ~uint32_t{N_EXT});
    reloc.symbol_pointer = target.symbol_ptr;
    reloc.addend -= target.vma;
  } else if (entry.index < std::min<size_t>(symbols.size(), own.raw_symbol_count())) {
    reloc.symbol_pointer = &symbols[entry.index];
  }
  if (reloc.howto != nullptr && reloc.howto->pc_relative) reloc.addend += section.vma;
  return reloc;
}

std::optional<std::span<qiv_reloc>> i386_aout_emx_32_slurp_reloc_table(qiv_file& file,
                                                                       qiv_section& section,
                                                                       qiv_symbol_table symbols) {
  const std::optional<uint32_t> count = stored_count(file, section);
  if (!count) return std::nullopt;
  if (*count != 0 && section.in_relocs == nullptr) {
    const std::optional<qiv_buffer> table = aout_read_reloc_table(file, section);
    if (!table) return std::nullopt;
    aout_data& own = aout_data_of(file);
    std::vector<qiv_reloc>& relocs =
        &section == own.text_section ? own.text_relocs : own.data_relocs;
    relocs.reserve(*count);
    for (util::ByteReader in{*table}; !in.at_end();) {
      const aout_reloc_entry entry = aout_decode_reloc(in.bytes(own.reloc_entry_size));
      relocs.push_back(swap_reloc_in(file, section, entry, symbols));
    }
    section.in_relocs = relocs.data();
  }
  return std::span{section.in_relocs, *count};
}

Failure refuse_reloc(const qiv_file& file) {
  _qiv_error_handler("%pB: attempt to write out unknown reloc type", file);
  return fail(qiv_error::invalid_operation);
}

const qiv_section& home_of(const qiv_symbol& symbol) {
  const qiv_section* output = symbol.section->output_section;
  return output != nullptr ? *output : *symbol.section;
}

bool name_symbol(const qiv_file& file, const qiv_symbol& symbol, aout_reloc_entry& entry) {
  const qiv_symbol_table written = file.output_symbols();
  entry.index = symbol.client_index;
  return entry.index < written.size() && written[entry.index] == &symbol ? true
                                                                         : refuse_reloc(file);
}

// What cannot be told by a section, or may yet be overridden, is named by its symbol. So is every
// other symbol but a section's own where the entry would name the section: this form has no addend,
// and such an entry needs the symbol's address in the field, where another format leaves only what
// lies beyond the symbol.
bool set_std_target(const qiv_file& file, const qiv_symbol& symbol, aout_reloc_entry& entry) {
  if (&symbol == qiv_absolute_section.symbol) {
    entry.index = N_ABS;
    return true;
  }
  const qiv_section& home = home_of(symbol);
  entry.is_external =
      qiv_is_standard_section(&home) || qiv_is_common(&home) || symbol.flags.has(QIV_SYMBOL_WEAK);
  entry.index = static_cast<uint32_t>(home.target_index);
  if (!aout_reloc_names_symbol(entry, aout_std_reloc_size)) {
    entry.is_external = !symbol.flags.has(QIV_SYMBOL_SECTION);
  }
  return !aout_reloc_names_symbol(entry, aout_std_reloc_size) || name_symbol(file, symbol, entry);
}

bool set_ext_target(const qiv_file& file, const qiv_symbol& symbol, aout_reloc_entry& entry) {
  const bool is_section = symbol.flags.has(QIV_SYMBOL_SECTION);
  if (is_section) entry.addend += home_of(symbol).vma;
  if (is_section || qiv_is_absolute(symbol.section)) {
    entry.index = aout_data_of(file).type_of(&home_of(symbol));
    return true;
  }
  entry.is_external = qiv_is_undefined(symbol.section) || symbol.flags.has(QIV_SYMBOL_GLOBAL);
  return name_symbol(file, symbol, entry);
}

bool swap_reloc_out(const qiv_file& file, const qiv_reloc& reloc, qiv_buffer& table) {
  const qiv_symbol* symbol = reloc.symbol_pointer != nullptr ? *reloc.symbol_pointer : nullptr;
  if (reloc.howto == nullptr || symbol == nullptr || symbol->section == nullptr) {
    return refuse_reloc(file);
  }
  const std::optional<uint8_t> kind = aout_kind_of_howto(file, *reloc.howto);
  if (!kind) return false;
  aout_reloc_entry entry{.address = reloc.address, .kind = *kind, .addend = reloc.addend};
  const bool is_extended = aout_data_of(file).reloc_entry_size == aout_ext_reloc_size;
  return (is_extended ? set_ext_target : set_std_target)(file, *symbol, entry) &&
         aout_append_reloc(file, entry, table);
}

// How far a section symbol's section lies from where the field was computed: a field that names a
// segment holds an address in this file's layout, but the symbol may come from a file whose
// sections lie elsewhere.
qiv_vma segment_shift(const qiv_symbol& symbol) {
  if (!symbol.flags.has(QIV_SYMBOL_SECTION)) return 0;
  return home_of(symbol).vma - symbol.section->vma;
}

// A displacement of a format whose relocations count from their own place, as COFF's do, holds its
// target less the end of its field, where the processor counts from. One of this format counts
// from the start of the file's layout, which the linker moves with the place's section, so it holds
// the target less the end of the field in that layout.
qiv_vma place_shift(const qiv_section& section, const qiv_reloc& reloc) {
  return -(section.vma + reloc.address + qiv_get_reloc_size(*reloc.howto));
}

// What the field of a relocation from another file must gain to mean the same here. This format's
// own displacements move with their places, and keep their fields.
qiv_vma field_shift(const qiv_section& section, const qiv_reloc& reloc) {
  const qiv_symbol* symbol = reloc.symbol_pointer != nullptr ? *reloc.symbol_pointer : nullptr;
  if (symbol == nullptr || symbol->section == nullptr || reloc.howto == nullptr) return 0;
  const reloc_howto& howto = *reloc.howto;
  if (!howto.pc_relative) return segment_shift(*symbol);
  if (!howto.pc_relative_offset) return 0;
  return segment_shift(*symbol) + place_shift(section, reloc);
}

bool shift_field(qiv_file& file, const qiv_section& section, const qiv_reloc& reloc,
                 qiv_vma shift) {
  const uint32_t size = qiv_get_reloc_size(*reloc.howto);
  if (!qiv_reloc_offset_in_range(*reloc.howto, file, section, reloc.address)) {
    return refuse_reloc(file);
  }
  const qiv_file_offset at = section.contents_pos + reloc.address;
  std::optional<qiv_buffer> field = qiv_read_block(file, at, size);
  if (!field) return false;
  apply_reloc(file, field->bytes(), *reloc.howto, shift);
  return qiv_write_at(file, at, *field);
}

}  // namespace

bool aout_shift_fields(qiv_file& file, const qiv_section& section) {
  if (aout_data_of(file).reloc_entry_size != aout_std_reloc_size) return true;
  for (const qiv_reloc* reloc : attached_relocs(section)) {
    const qiv_vma shift = field_shift(section, *reloc);
    if (shift != 0 && !shift_field(file, section, *reloc, shift)) return false;
  }
  return true;
}

std::optional<qiv_buffer> aout_read_reloc_table(qiv_file& file, const qiv_section& section) {
  const std::optional<uint32_t> count = stored_count(file, section);
  if (!count) return std::nullopt;
  return qiv_read_block(file, section.relocs_pos,
                        uint64_t{*count} * aout_data_of(file).reloc_entry_size);
}

bool aout_append_reloc(const qiv_file& file, const aout_reloc_entry& entry, qiv_buffer& table) {
  if (entry.index > aout_highest_reloc_index) return fail(qiv_error::file_too_big);
  const uint32_t size = aout_data_of(file).reloc_entry_size;
  if (!table.resize(table.size() + size)) return false;
  aout_encode_reloc(entry, table.bytes().last(size));
  return true;
}

qiv_count i386_aout_emx_32_get_reloc_upper_bound(qiv_file& file, qiv_section& section) {
  if (file.format != qiv_format::object) return fail_count(qiv_error::invalid_operation);
  const bool is_stored = !section.flags.has(QIV_SECTION_CONSTRUCTOR);
  const std::optional<uint32_t> count =
      is_stored ? stored_count(file, section) : section.reloc_count;
  if (!count) return -1;
  if (*count > most_relocs) return fail_count(qiv_error::file_too_big);
  const uint64_t table_size = uint64_t{*count} * aout_data_of(file).reloc_entry_size;
  if (is_stored && !qiv_file_holds(file, section.relocs_pos, table_size)) return -1;
  return (qiv_count{*count} + 1) * qiv_count{sizeof(qiv_reloc*)};
}

qiv_count i386_aout_emx_32_canonicalize_reloc(qiv_file& file, qiv_section& section,
                                              std::span<qiv_reloc*> vector,
                                              qiv_symbol_table symbols) {
  if (section.flags.has(QIV_SECTION_CONSTRUCTOR)) {
    const std::span<qiv_reloc*> relocs = attached_relocs(section);
    if (vector.size() <= relocs.size()) return fail_count(qiv_error::invalid_operation);
    *std::copy(relocs.begin(), relocs.end(), vector.begin()) = nullptr;
    return std::ssize(relocs);
  }
  const auto relocs = i386_aout_emx_32_slurp_reloc_table(file, section, symbols);
  return relocs ? aout_point_at(*relocs, vector) : -1;
}

bool i386_aout_emx_32_squirt_out_relocs(qiv_file& file, const qiv_section& section) {
  qiv_buffer table;
  for (const qiv_reloc* reloc : attached_relocs(section)) {
    if (!swap_reloc_out(file, *reloc, table)) return false;
  }
  return qiv_write_all(file, table);
}

}  // namespace qiv
