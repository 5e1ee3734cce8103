// The relocations of all sections lie side by side in the file, and are written in one piece.

#include "object-library/formats/coff/relocation_writer.h"

#include <unordered_map>

#include "object-library/formats/coff/i386_relocations.h"
#include "object-library/formats/coff/private_data.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

bool needs_count_entry(const qiv_file& file, const qiv_section& section) {
  return coff_data(file).is_pe && section.reloc_count >= coff_reloc_count_overflow;
}

// Finds the index in the output of the symbol that a relocation names.
class SymbolIndexes {
 public:
  SymbolIndexes(const qiv_file& file, const coff_written_symbols& symbols)
      : file_(file), symbols_(symbols) {}

  std::optional<int32_t> of(const qiv_reloc& reloc) {
    if (reloc.symbol_pointer == nullptr || *reloc.symbol_pointer == nullptr) return 0;
    const qiv_symbol& symbol = **reloc.symbol_pointer;
    if (qiv_is_absolute(symbol.section) && symbol.flags.has(QIV_SYMBOL_SECTION)) {
      return coff_absolute_symbol_index;
    }
    if (was_written(symbol)) return static_cast<int32_t>(symbol.client_index);
    if (const qiv_symbol* twin = symbol.owner != &file_ ? undefined_named(symbol.name) : nullptr) {
      return static_cast<int32_t>(twin->client_index);
    }
    _qiv_error_handler("%pB: reloc against a non-existent symbol index: %ld", file_,
                       symbol.client_index);
    return fail(qiv_error::bad_value);
  }

 private:
  bool was_written(const qiv_symbol& symbol) const {
    return symbol.client_index < symbols_.by_index.size() &&
           symbols_.by_index[symbol.client_index] == &symbol;
  }

  // Of the references that several inputs make to one name, a link writes only one.
  const qiv_symbol* undefined_named(std::string_view name) {
    if (undefined_by_name_.empty()) {
      for (const qiv_symbol* symbol : symbols_.undefined) {
        undefined_by_name_.emplace(symbol->name, symbol);
      }
    }
    const auto found = undefined_by_name_.find(name);
    return found != undefined_by_name_.end() ? found->second : nullptr;
  }

  const qiv_file& file_;
  const coff_written_symbols& symbols_;
  std::unordered_map<std::string_view, const qiv_symbol*> undefined_by_name_;
};

bool encode_relocs(const qiv_file& file, const qiv_section& section, SymbolIndexes& indexes,
                   util::ByteWriter out) {
  const auto encode = coff_backend(file).encode_reloc;
  coff_encode_reloc_count(file, section, out);
  for (const qiv_reloc* reloc : std::span{section.out_relocs, section.reloc_count}) {
    if (reloc->howto == nullptr) return fail(qiv_error::bad_value);
    const reloc_howto* howto = coff_i386_howto_for(file, *reloc->howto);
    const std::optional<int32_t> index = indexes.of(*reloc);
    if (howto == nullptr || !index) return false;
    encode({.address = reloc->address + section.vma,
            .symbol_index = *index,
            .type = static_cast<uint16_t>(howto->type)},
           out);
  }
  return true;
}

// A relocation of another format means its symbol plus its addend plus the field, and a
// displacement of it counts from the start of its section, or from its place where its description
// says so, as the generic computation does. One of COFF's means its symbol plus the field, and a
// displacement counts from the end of its field, as the processor does.
qiv_vma foreign_field_shift(const qiv_reloc& reloc) {
  const reloc_howto& howto = *reloc.howto;
  if (!howto.pc_relative) return reloc.addend;
  return reloc.addend + qiv_get_reloc_size(howto) + (howto.pc_relative_offset ? 0 : reloc.address);
}

// The fields of the relocations that come from another format are made to mean in COFF's terms
// what they meant in that format's. The contents have been written already.
bool translate_foreign_fields(qiv_file& file, const qiv_section& section) {
  for (const qiv_reloc* reloc : std::span{section.out_relocs, section.reloc_count}) {
    const reloc_howto* howto = reloc->howto;
    if (howto == nullptr || coff_i386_is_own_howto(*howto)) continue;
    const qiv_vma shift = foreign_field_shift(*reloc);
    if (shift == 0 || !howto->partial_in_place) continue;
    if (!qiv_reloc_offset_in_range(*howto, file, section, reloc->address)) {
      return fail(qiv_error::bad_value);
    }
    const qiv_file_offset at = section.contents_pos + reloc->address;
    std::optional<qiv_buffer> field = qiv_read_block(file, at, qiv_get_reloc_size(*howto));
    if (!field) return false;
    apply_reloc(file, field->bytes(), *howto, shift);
    if (!qiv_write_at(file, at, *field)) return false;
  }
  return true;
}

}  // namespace

uint64_t coff_relocs_size(const qiv_file& file, const qiv_section& section) {
  const uint64_t entries =
      uint64_t{section.reloc_count} + (needs_count_entry(file, section) ? 1 : 0);
  return entries * coff_backend(file).reloc_entry_size;
}

void coff_encode_reloc_count(const qiv_file& file, const qiv_section& section,
                             util::ByteWriter& out) {
  if (!needs_count_entry(file, section)) return;
  coff_backend(file).encode_reloc({.address = section.reloc_count + 1}, out);
}

bool coff_write_relocs(qiv_file& file, const coff_written_symbols& symbols) {
  const qiv_file_offset base = coff_data(file).relocs_base;
  SymbolIndexes indexes{file, symbols};
  qiv_buffer table;
  for (const qiv_section& section : file.sections()) {
    // A link writes the relocations by itself, and leaves only their counts.
    if (section.reloc_count == 0 || section.out_relocs == nullptr) continue;
    const uint64_t start = section.relocs_pos - base;
    if (!translate_foreign_fields(file, section) ||
        !table.resize(start + coff_relocs_size(file, section)) ||
        !encode_relocs(file, section, indexes, util::ByteWriter{table.bytes()}.at(start))) {
      return false;
    }
  }
  return table.empty() || qiv_write_at(file, base, table.bytes());
}

}  // namespace qiv
