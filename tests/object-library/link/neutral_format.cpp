/*
 * Builds object files from a specification held in memory and answers the linker's questions about
 * them from that same specification. neutral_object() stores a copy of it in the file's format
 * data, then makes sections and symbols that point into the copy. The target's slots later read
 * symbols and relocations back through data_of(), and the write slot puts section bytes at their
 * addresses in the output.
 */
#include "tests/object-library/link/neutral_format.h"

#include "object-library/archive/slots.h"
#include "object-library/io/file_io.h"
#include "object-library/link/slots.h"

namespace qiv {
namespace {

constexpr reloc_howto word_howto{.name = "32",
                                 .size_code = reloc_size_code::four_bytes,
                                 .bit_size = 32,
                                 .destination_mask = 0xffffffff};
// The distance is counted from the field itself. A value of 0x1001 for a field at 0x1022 gives
// -0x21, stored as df ff ff ff.
constexpr reloc_howto distance_howto{.name = "PC32",
                                     .size_code = reloc_size_code::four_bytes,
                                     .bit_size = 32,
                                     .pc_relative = true,
                                     .pc_relative_offset = true,
                                     .destination_mask = 0xffffffff};
// Both masks cover the byte, so what the field already holds is added in: 0x11 there and a value
// of 0x101 make 0x112, which is stored as 12 and overflows.
constexpr reloc_howto byte_howto{.name = "8",
                                 .bit_size = 8,
                                 .overflow_rule = complain_overflow::as_unsigned,
                                 .partial_in_place = true,
                                 .source_mask = 0xff,
                                 .destination_mask = 0xff};

// A code outside these three gives null, which list_relocs() passes on as the relocation's howto.
// Tests use this to get an unsupported relocation.
const reloc_howto* find_howto(qiv_file&, qiv_reloc_code code) {
  if (code == QIV_RELOC_32) return &word_howto;
  if (code == QIV_RELOC_32_PCREL) return &distance_howto;
  return code == QIV_RELOC_8 ? &byte_howto : nullptr;
}

struct neutral_data : qiv_format_data {
  tests::ObjectSpec spec;
  std::vector<qiv_symbol*> symbols;
};

// The cast is unchecked, so the file must have come from neutral_object(), which sets format_data.
neutral_data& data_of(qiv_file& file) { return *static_cast<neutral_data*>(file.format_data); }

qiv_count list_symbols(qiv_file& file, std::span<qiv_symbol*> symbols) {
  // The order of the specification is kept, and list_relocs() counts on it when it indexes the
  // caller's table. The span must have room for the whole list.
  std::copy(data_of(file).symbols.begin(), data_of(file).symbols.end(), symbols.begin());
  return data_of(file).symbols.size();
}

// A name that is neither a symbol's nor a section's gives a relocation without a symbol.
qiv_count list_relocs(qiv_file& file, qiv_section& section, std::span<qiv_reloc*> relocs,
                      qiv_symbol_table symbols) {
  const tests::ObjectSpec& spec = data_of(file).spec;
  for (size_t i = 0; i < section.reloc_count; ++i) {
    // This works because neutral_object() makes the sections first and in the order of the
    // specification, so a section's index is also its place there.
    const tests::RelocSpec& wanted = spec.sections[section.index].relocs[i];
    const qiv_section* named = qiv_get_section_by_name(file, wanted.symbol);
    qiv_symbol** symbol = named != nullptr ? named->symbol_ptr : nullptr;
    // A symbol of the same name overrides the section found above, and among equal names the last
    // one wins. The result points at a slot of the caller's table, so that table must outlive the
    // relocation.
    for (size_t k = 0; k < spec.symbols.size(); ++k) {
      if (spec.symbols[k].name == wanted.symbol) symbol = &symbols[k];
    }
    relocs[i] = qiv_new<qiv_reloc>(file, symbol, wanted.address, wanted.addend,
                                   find_howto(file, wanted.code));
  }
  return section.reloc_count;
}

}  // namespace

constexpr qiv_target neutral_target = with_no_archives(with_generic_linker({
    .name = "neutral",
    .symbol_leading_char = '_',
    ._set_format = {.object = _qiv_stub_true},
    ._write_contents = {.object = _qiv_stub_true},
    ._get_symtab_upper_bound = [](qiv_file& file) -> qiv_count {
      return (data_of(file).symbols.size() + 1) * sizeof(qiv_symbol*);
    },
    ._canonicalize_symtab = list_symbols,
    ._is_local_label_name = _qiv_generic_is_local_label_name,
    ._get_reloc_upper_bound = [](qiv_file&, qiv_section& section) -> qiv_count {
      return (section.reloc_count + 1) * sizeof(qiv_reloc*);
    },
    ._canonicalize_reloc = list_relocs,
    ._reloc_type_lookup = find_howto,
    ._set_section_contents =
        [](qiv_file& file, qiv_section& section, Bytes bytes, qiv_file_offset offset) {
          // An address serves directly as a file position. A section at 0x10 written at offset 4
          // lands at byte 0x14 of the output, with no header before it.
          section.contents_pos = section.vma;
          return qiv_write_at(file, section.vma + offset, bytes);
        },
}));

OwnedFile neutral_object(const std::string& name, const tests::ObjectSpec& spec,
                         const qiv_target& target) {
  OwnedFile file{qiv_create(name, nullptr)};
  file->target = &target;
  file->format = qiv_format::object;
  file->direction = qiv_direction::read;
  file->flags |= QIV_FILE_HAS_SYMBOLS;
  auto& data = *qiv_new<neutral_data>(*file);
  file->format_data = &data;
  // Copy before taking pointers: the section contents and symbol names below refer to strings
  // inside data.spec, not to the caller's argument, which may be a temporary. Changing those
  // strings later would upset the views.
  data.spec = spec;
  for (tests::SectionSpec& wanted : data.spec.sections) {
    // Sections with equal names stay separate, which keeps the indexes in step with the
    // specification.
    qiv_section& section = *qiv_make_section_anyway_with_flags(
        *file, wanted.name, wanted.flags | QIV_SECTION_IN_MEMORY);
    section.contents = {reinterpret_cast<uint8_t*>(wanted.contents.data()), wanted.contents.size()};
    section.size = wanted.contents.size();
    section.vma = wanted.address;
    section.alignment_power = wanted.alignment_power.value_or(0);
    section.reloc_count = wanted.relocs.size();
  }
  for (const tests::SymbolSpec& wanted : data.spec.symbols) {
    data.symbols.push_back(qiv_new<qiv_symbol>(*file, file.get(), std::string_view{wanted.name},
                                               wanted.value, wanted.flags,
                                               qiv_make_section_old_way(*file, wanted.section)));
  }
  return file;
}

}  // namespace qiv
