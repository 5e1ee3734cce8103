// Reads the relocations of a section.

#include "object-library/formats/coff/relocation_reader.h"

#include "object-library/formats/coff/i386_relocations.h"
#include "object-library/formats/coff/private_data.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

constexpr uint32_t largest_bounded_count = 0x1ffffffe;
constexpr uint32_t largest_readable_count = 0x0fffffff;

uint64_t stored_size(const qiv_file& file, const qiv_section& section) {
  return uint64_t{section.reloc_count} * coff_backend(file).reloc_entry_size;
}

// The place in the client's vector of the relocation's symbol; nothing for the absolute section's.
std::optional<uint32_t> symbol_number(const qiv_file& file, int32_t index, size_t symbol_count) {
  if (index == coff_absolute_symbol_index || symbol_count == 0) return std::nullopt;
  const std::span<const uint32_t> conversion = coff_data(file).conversion_table;
  const auto slot = static_cast<uint32_t>(index);
  if (slot < conversion.size() && conversion[slot] < symbol_count) return conversion[slot];
  _qiv_error_handler("%pB: warning: illegal symbol index %ld in relocs", file, index);
  return std::nullopt;
}

// The library takes the field to hold the symbol's address, and the addend to cancel it. A link may
// have put another file's symbol in the client's vector, in place of the file's own.
qiv_vma addend_for(const qiv_file& file, const qiv_coff_symbol& own, const qiv_symbol& symbol) {
  const coff_symbol_entry& entry = own.native_entries->symbol;
  if (entry.section_number == coff_undefined_section_number) return -entry.value;
  if (symbol.owner != &file || symbol.section == nullptr) return 0;
  return -(symbol.section->vma + symbol.value);
}

std::optional<qiv_reloc> make_reloc(const qiv_section& section, const coff_reloc_entry& entry,
                                    qiv_symbol_table symbols) {
  const qiv_file& file = *section.owner;
  qiv_reloc reloc{.symbol_pointer = qiv_absolute_section.symbol_ptr,
                  .address = entry.address - section.vma,
                  .howto = coff_i386_howto(entry.type)};
  if (const auto number = symbol_number(file, entry.symbol_index, symbols.size())) {
    reloc.symbol_pointer = &symbols[*number];
    reloc.addend = addend_for(file, coff_data(file).symbols[*number], *symbols[*number]);
  }
  if (reloc.howto == nullptr) {
    _qiv_error_handler("%pB: illegal relocation type %d at address %#llx", file, entry.type,
                       entry.address);
    return fail(qiv_error::bad_value);
  }
  if (reloc.howto->pc_relative) reloc.addend += section.vma;
  return reloc;
}

bool read_relocs(qiv_file& file, qiv_section& section, qiv_symbol_table symbols) {
  if (section.in_relocs != nullptr || section.reloc_count == 0) return true;
  if (section.reloc_count > largest_readable_count) return fail(qiv_error::file_too_big);
  if (!coff_backend(file).read_symbol_table(file)) return false;
  std::vector<coff_reloc_entry> buffer;
  const auto entries = coff_read_internal_relocs(section, false, buffer);
  if (!entries) return false;
  const auto relocs = qiv_new_array<qiv_reloc>(file, entries->size());
  if (!relocs) return false;

  for (size_t i = 0; i < entries->size(); ++i) {
    const std::optional<qiv_reloc> reloc = make_reloc(section, (*entries)[i], symbols);
    if (!reloc) return false;
    (*relocs)[i] = *reloc;
  }
  section.in_relocs = relocs->data();
  return true;
}

}  // namespace

std::optional<std::span<const coff_reloc_entry>> coff_read_internal_relocs(
    qiv_section& section, bool cache, std::vector<coff_reloc_entry>& buffer) {
  coff_section_data* data = cache ? coff_need_section_data(section) : coff_section_data_of(section);
  if (cache && data == nullptr) return std::nullopt;
  if (data != nullptr && !data->relocs.empty()) return data->relocs;

  qiv_file& file = *section.owner;
  const auto stored = qiv_read_block(file, section.relocs_pos, stored_size(file, section));
  if (!stored) return std::nullopt;
  std::span<coff_reloc_entry> entries;
  if (cache) {
    const auto kept = qiv_new_array<coff_reloc_entry>(file, section.reloc_count);
    if (!kept) return std::nullopt;
    entries = data->relocs = *kept;
  } else {
    buffer.resize(section.reloc_count);
    entries = buffer;
  }
  util::ByteReader in{*stored};
  for (coff_reloc_entry& entry : entries) entry = coff_backend(file).decode_reloc(in);
  return entries;
}

qiv_count coff_get_reloc_upper_bound(qiv_file& file, qiv_section& section) {
  if (file.format != qiv_format::object) return fail_count(qiv_error::invalid_operation);
  if (section.reloc_count > largest_bounded_count) return fail_count(qiv_error::file_too_big);
  if (file.readable() && section.in_relocs == nullptr &&
      !qiv_file_holds(file, section.relocs_pos, stored_size(file, section))) {
    return -1;
  }
  return static_cast<qiv_count>((section.reloc_count + 1) * sizeof(qiv_reloc*));
}

qiv_count coff_canonicalize_relocs(qiv_file& file, qiv_section& section,
                                   std::span<qiv_reloc*> relocs, qiv_symbol_table symbols) {
  if (relocs.size() <= section.reloc_count) return fail_count(qiv_error::invalid_operation);
  if (!read_relocs(file, section, symbols)) return -1;
  for (uint32_t i = 0; i < section.reloc_count; ++i) relocs[i] = &section.in_relocs[i];
  relocs[section.reloc_count] = nullptr;
  return section.reloc_count;
}

}  // namespace qiv
