// What the COFF code keeps for a file and for each of its sections. Every COFF format of the
// library is a PE format, so a file's record is always the larger one.

#pragma once

#include <vector>

#include "object-library/debug/dwarf_lookup.h"
#include "object-library/debug/stab_lookup.h"
#include "object-library/formats/coff/backend.h"
#include "object-library/formats/coff/source_lookup.h"

namespace qiv {

struct stab_section_record;

// A table of the file, read on first use to the heap, so that it can go before the file does.
struct coff_cached_table {
  Bytes bytes;  // empty until it is read
  qiv_buffer storage;
  bool keep = false;  // somebody still needs it, or `bytes` are somebody else's
};

// The raw symbol entries of each section, as chains of their indexes.
struct coff_symbol_chains {
  static constexpr uint32_t end = UINT32_MAX;

  std::vector<uint32_t> first;  // by section number
  std::vector<uint32_t> next;   // by index
};

struct coff_file_data : qiv_format_data {
  static constexpr uint32_t no_symbol = UINT32_MAX;

  bool is_pe = false;
  uint32_t time_stamp = 0;
  std::vector<qiv_section*> sections_by_number;

  qiv_file_offset symbols_pos = 0;
  uint32_t raw_symbol_count = 0;  // symbol and auxiliary entries in the file
  uint32_t conversion_table_size = 0;

  // Reading.
  coff_cached_table raw_symbols;
  coff_cached_table strings;         // with zeros in place of its size
  std::string_view lasting_strings;  // a copy in the pool, for names that outlive the cache
  std::optional<coff_symbol_chains> symbol_chains;  // while COMDAT sections are recognised
  std::span<coff_native_entry> native_table;        // an element for each raw entry
  std::span<std::string_view> native_names;         // the same: the names of the symbol entries
  std::span<uint32_t> conversion_table;             // the same: a place in `symbols`, or none
  std::span<qiv_coff_symbol> symbols;
  std::span<qiv_link_hash_entry*> link_entries;  // in a link, for each raw entry of a global
  bool symbols_are_damaged = false;
  stab_line_cache* stabs = nullptr;
  dwarf2_cache dwarf;

  // Writing.
  qiv_file_offset relocs_base = 0;
  bool strings_written = false;
  qiv_link_context* link = nullptr;  // the link that is making this file
};

struct pe_file_data : coff_file_data {
  static constexpr int64_t current_time = -1;

  pe_optional_header optional_header;
  pe_dos_stub dos_stub = pe_default_dos_stub;
  coff_file_flags real_flags;  // of the header that was read
  int64_t time_stamp_setting = 0;
  bool is_dll = false;
  bool has_reloc_section = false;
  bool keep_reloc_section = false;
  bool (*needs_base_reloc)(const reloc_howto&) = nullptr;
};

inline bool coff_is_coff_family(const qiv_file& file) {
  return file.target->flavour == qiv_flavour::coff || file.target->flavour == qiv_flavour::xcoff;
}

// Whether the two functions below may be asked.
inline bool coff_has_file_data(const qiv_file& file) {
  return file.target != nullptr && coff_is_coff_family(file) && file.format_data != nullptr &&
         file.format != qiv_format::archive;
}

inline pe_file_data& pe_data(const qiv_file& file) {
  return static_cast<pe_file_data&>(*file.format_data);
}
inline coff_file_data& coff_data(const qiv_file& file) { return pe_data(file); }

// 0 for an object, and for a file of another family.
inline qiv_vma pe_image_base(const qiv_file& file) {
  return coff_has_file_data(file) ? pe_data(file).optional_header.image_base : 0;
}

bool pe_make_object(qiv_file& file);
coff_file_data* pe_make_object_from_headers(qiv_file& file, const coff_file_header& header,
                                            const coff_optional_header* optional_header);
bool coff_close_and_cleanup(qiv_file& file);

struct pe_section_data {
  qiv_size virtual_size = 0;
  pe_characteristics characteristics;
  qiv_section_flags read_flags;       // as the section was read, so that a client's change shows
  uint32_t read_alignment_power = 0;  // likewise
};

// The name of a COMDAT section's symbol is its `group_name`.
struct coff_section_data : qiv_section_format_data {
  uint32_t comdat_symbol_index = 0;
  std::optional<pe_section_data> pe;
  coff_line_cursor line_cursor;
  std::span<coff_reloc_entry> relocs;    // when they are cached
  MutableBytes contents;                 // the same
  stab_section_record* stabs = nullptr;  // when a link has merged them
};

inline std::optional<std::string_view> coff_comdat_name(const qiv_section& section) {
  return section.format_data != nullptr ? section.format_data->group_name : std::nullopt;
}

// These two give null for a section that has none.
inline coff_section_data* coff_section_data_of(const qiv_section& section) {
  return static_cast<coff_section_data*>(section.format_data);
}
inline pe_section_data* pe_section_data_of(const qiv_section& section) {
  coff_section_data* data = coff_section_data_of(section);
  return data != nullptr && data->pe ? &*data->pe : nullptr;
}

// These two make the record when it is missing.
coff_section_data* coff_need_section_data(qiv_section& section);
pe_section_data* pe_need_section_data(qiv_section& section);

}  // namespace qiv
