// The back-end record: all that tells one COFF format from another. The shared code reads record
// sizes from it and calls through it, and never asks which format it serves.

#pragma once

#include <cstdio>

#include "object-library/core/target.h"
#include "object-library/formats/coff/optional_header.h"
#include "object-library/formats/coff/records.h"
#include "object-library/formats/coff/symbol_records.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"

namespace qiv {

struct coff_file_data;
struct coff_final_link_state;
struct link_symbol;

enum class coff_symbol_kind { global, common, undefined, local, pe_section };

struct coff_decoded_section_flags {
  qiv_section_flags flags;
  bool understood = true;  // the header had no flag that the library must refuse
};

// The alignment that new sections get by their names.
struct coff_alignment_rule {
  std::string_view name;
  bool is_prefix = false;
  uint32_t power = 0;
  uint32_t minimum_default_power = 0;  // under a lower default the rule changes nothing
};

// A relocation's row, and what a link must add to the symbol's address. A field may take the
// number of the output section that holds the symbol instead of an address.
struct coff_link_howto {
  const reloc_howto* howto = nullptr;
  qiv_vma addend = 0;
  bool takes_section_number = false;
};

// A decoder takes its record from the reader, and an encoder appends all of one to the writer.
struct qiv_coff_backend : qiv_backend_data {
  coff_file_header (*decode_file_header)(util::ByteReader&);
  coff_optional_header (*decode_optional_header)(qiv_file&, Bytes);
  coff_section_header (*decode_section_header)(const qiv_file&, util::ByteReader&);
  coff_symbol_entry (*decode_symbol)(qiv_file&, util::ByteReader&);
  coff_aux_entry (*decode_aux)(const coff_symbol_entry& owner, util::ByteReader&);
  coff_reloc_entry (*decode_reloc)(util::ByteReader&);
  coff_line_number (*decode_line)(util::ByteReader&);

  void (*encode_file_header)(const qiv_file&, const coff_file_header&, util::ByteWriter&);
  void (*encode_optional_header)(qiv_file&, const coff_optional_header&, util::ByteWriter&);
  bool (*encode_section_header)(const qiv_file&, const coff_section_header&, util::ByteWriter&);
  void (*encode_symbol)(const coff_symbol_entry&, util::ByteWriter&);
  void (*encode_aux)(const coff_symbol_entry& owner, const coff_aux_entry&, util::ByteWriter&);
  void (*encode_reloc)(const coff_reloc_entry&, util::ByteWriter&);
  void (*encode_line)(const coff_line_number&, util::ByteWriter&);

  uint32_t file_header_size;
  uint32_t optional_header_size;
  uint32_t section_header_size;
  uint32_t symbol_entry_size;
  uint32_t aux_entry_size;
  uint32_t reloc_entry_size;
  uint32_t line_entry_size;

  // Names.
  uint32_t file_name_length;  // the room in a file symbol's auxiliary entry
  bool long_file_names;       // a longer one goes to the string table, and is not cut
  mutable bool long_section_names;
  bool (*set_long_section_names)(const qiv_file&, bool enable);  // for every file of the format
  bool force_names_in_strings;                                   // no symbol's name is inline
  bool (*symbol_name_in_debug)(const coff_symbol_entry&);        // it lies in the section ".debug"
  uint32_t debug_string_prefix_length;                           // there it follows its length

  // Sections.
  uint32_t max_sections;
  uint32_t default_section_alignment_power;
  std::span<const coff_alignment_rule> alignment_rules;  // the first that matches decides
  bool (*compute_file_positions)(qiv_file&);

  // Reading.
  bool (*check_machine)(const coff_file_header&);
  bool (*set_arch_from_header)(qiv_file&, const coff_file_header&);
  coff_file_data* (*make_file_data)(qiv_file&, const coff_file_header&,
                                    const coff_optional_header*);
  std::optional<coff_decoded_section_flags> (*section_flags_from_header)(
      qiv_section&, const coff_section_header&);
  bool (*set_section_alignment)(qiv_section&, const coff_section_header&);
  bool (*read_symbol_table)(qiv_file&);
  coff_symbol_kind (*classify_symbol)(qiv_file&, coff_symbol_entry&);

  // Each returns true when it has dealt with the entry. The first may be null.
  bool (*pointerize_aux)(std::span<coff_native_entry> table, const coff_native_entry& symbol,
                         coff_native_entry& aux);
  bool (*print_aux)(qiv_file&, std::FILE*, const coff_native_entry& symbol,
                    const coff_native_entry& aux);

  // Null when the function table has the usual form.
  bool (*print_pdata)(qiv_file&, std::FILE*);

  // Linking.
  std::optional<coff_link_howto> (*link_howto)(qiv_section& input, const coff_reloc_entry&,
                                               const qiv_link_hash_entry*,
                                               const coff_symbol_entry*);
  bool (*output_has_begun)(const qiv_file&);
  qiv_link_hash_entry* (*link_add_one_symbol)(qiv_link_context&, qiv_file&, const link_symbol&,
                                              qiv_link_hash_entry* known);
  bool (*start_final_link)(qiv_file& output, qiv_link_context&);  // may be null
  bool (*relocate_section)(coff_final_link_state&, qiv_section&, MutableBytes contents,
                           std::span<const coff_reloc_entry>);
  // May be null. True when it has given a relocation of a relocatable output its symbol index.
  bool (*adjust_symbol_index)(coff_final_link_state&, qiv_section&, coff_reloc_entry&);
  bool (*final_link_postscript)(qiv_file& output, qiv_link_context&);

  // For a linker that shrinks 16-bit relocations.
  qiv_size (*reloc16_estimate)(qiv_section&, qiv_reloc&, qiv_link_context&);
  void (*reloc16_extra_cases)(qiv_section&, qiv_reloc&, qiv_link_context&);
};

inline const qiv_coff_backend& coff_backend(const qiv_file& file) {
  return static_cast<const qiv_coff_backend&>(*file.target->backend_data);
}

inline bool coff_is_image(const qiv_file& file) { return file.target->name.starts_with("pei-"); }

inline bool coff_set_long_section_names(const qiv_file& file, bool enable) {
  coff_backend(file).long_section_names = enable;
  return true;
}

inline bool coff_symbol_name_in_debug(const coff_symbol_entry&) { return false; }
inline bool coff_output_has_begun(const qiv_file& file) { return file.output_started; }

}  // namespace qiv
