// What the steps of a COFF final link share. Contents go to the output at once. The tables behind
// them are collected here, and placed and written when their sizes are known.

#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "object-library/formats/coff/layout.h"
#include "object-library/formats/coff/link/hash_table.h"
#include "object-library/formats/coff/link/output_symbols.h"

namespace qiv {

struct coff_output_reloc {
  coff_reloc_entry reloc;
  const coff_link_entry* entry = nullptr;  // its index, once it has one, is the symbol index
};

struct coff_section_tables {
  std::vector<coff_output_reloc> relocs;
  std::vector<coff_line_number> lines;
};

// One slot of the symbol table of the input that is being linked.
struct coff_input_slot {
  coff_symbol_entry symbol;
  qiv_section* section = nullptr;  // null for an auxiliary entry
  coff_symbol_kind kind = coff_symbol_kind::local;
  bool is_needed = false;  // by a relocation that goes into the output
  int32_t output_index = coff_not_written;
};

struct coff_final_link_state {
  qiv_link_context& context;
  qiv_file& output;
  CoffOutputSymbols symbols;
  std::unordered_map<const qiv_section*, coff_section_tables> tables;  // by output section

  // The index of each structure, union and enumeration written, by its name and its members.
  std::unordered_map<std::string, int32_t> tag_types;

  // These serve one input after the other.
  std::vector<coff_input_slot> input_symbols;
  std::vector<coff_reloc_entry> input_relocs;
};

// Makes a relocation of the output refer to a global symbol, which is then sure to be written.
inline coff_output_reloc coff_reloc_against(coff_reloc_entry reloc, coff_link_entry& entry) {
  if (!entry.is_written()) entry.output_index = coff_must_be_written;
  return {reloc, &entry};
}

// An import library's descriptor refers to the tables of its DLL, which other members of the
// library hold, by section symbols without a section. The reader gives each such symbol an empty
// stand-in of that name, which stores nothing. What the symbol means is the first section of the
// name that the library brings into the output.
inline bool coff_is_section_reference(const qiv_section& section) {
  return section.size == 0 && section.contents_pos == 0 &&
         section.flags.has(QIV_SECTION_HAS_CONTENTS);
}

// Whether a symbol of an input section has no address, since the section is nowhere in the output.
inline bool coff_is_unplaced(const qiv_section& section) {
  return section.output_section == nullptr && !qiv_is_absolute(&section) &&
         !qiv_is_undefined(&section) && !qiv_is_common(&section);
}

// Whether an input section has a place in the output.
inline bool coff_is_linked_section(const qiv_section& section) {
  return section.linker_mark && section.output_section != nullptr &&
         !qiv_is_absolute(section.output_section);
}

// The section number in the output of the symbols of an input section.
inline int32_t coff_output_section_number(const qiv_file& output, const qiv_section& section) {
  if (qiv_is_undefined(&section)) return coff_undefined_section_number;
  const qiv_section* home = section.output_section;
  return home == nullptr || qiv_is_absolute(home)
             ? coff_absolute_section_number
             : coff_symbol_home_of(output, *home).section_number;
}

// What their values count from: in a PE file the start of the section they are written in, else
// address 0.
inline qiv_vma coff_output_symbol_base(const qiv_file& output, const qiv_section& section) {
  const qiv_section* home = section.output_section;
  if (home == nullptr) return section.output_offset;
  if (!coff_data(output).is_pe) return section.output_offset + home->vma;
  return section.output_offset +
         (qiv_is_absolute(home) ? 0 : coff_symbol_home_of(output, *home).distance);
}

inline bool coff_is_weak_class(const qiv_file& file, coff_storage_class storage_class) {
  return storage_class == coff_storage_class::plain_weak_external ||
         (storage_class == coff_storage_class::weak_external && coff_data(file).is_pe);
}

inline bool coff_is_external_class(const qiv_file& file, coff_storage_class storage_class) {
  return storage_class == coff_storage_class::external || coff_is_weak_class(file, storage_class);
}

}  // namespace qiv
