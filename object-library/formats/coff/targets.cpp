// The COFF formats share all slots of their vectors but the recogniser, and differ in their
// back-end records.

#include "object-library/formats/coff/targets.h"

#include "object-library/archive/slots.h"
#include "object-library/formats/coff/i386_relocations.h"
#include "object-library/formats/coff/layout.h"
#include "object-library/formats/coff/link/final_link.h"
#include "object-library/formats/coff/link/garbage_collection.h"
#include "object-library/formats/coff/link/hash_table.h"
#include "object-library/formats/coff/link/input_symbols.h"
#include "object-library/formats/coff/link/link_once.h"
#include "object-library/formats/coff/link/relocate_section.h"
#include "object-library/formats/coff/link_settings.h"
#include "object-library/formats/coff/object_writer.h"
#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/recognition.h"
#include "object-library/formats/coff/record_coding.h"
#include "object-library/formats/coff/relocation_reader.h"
#include "object-library/formats/coff/section_flags.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/formats/coff/source_lookup.h"
#include "object-library/formats/coff/symbol_printing.h"
#include "object-library/formats/coff/symbol_reader.h"
#include "object-library/formats/pe/dump/headers.h"
#include "object-library/formats/pe/link_postscript.h"
#include "object-library/formats/pe/private_copy.h"
#include "object-library/formats/pe/recognition.h"
#include "object-library/link/slots.h"
#include "object-library/link/symbol_resolution.h"

namespace qiv {
namespace {

// Builds, at compile time, the three target vectors for 32-bit x86 COFF files. A common back-end
// record is filled in first; the big-object and image variants copy it and replace just the
// entries that differ, so a change to the common record reaches them too unless they override that
// entry. coff_target then wraps a record in a vector: it stores the record's address, installs the
// recogniser and passes the result through the link and archive helpers. The records therefore
// have to outlive the vectors, which is why they are static objects and not temporaries.
constexpr qiv_coff_backend object_backend() {
  // The decoder, the encoder and the size for one kind of entry describe the same bytes on disk,
  // so they have to change as a set. Auxiliary entries occupy symbol slots of the table, hence the
  // one size for both, and the file name length is that of a whole slot.
  return {
      .decode_file_header = coff_decode_file_header,
      .decode_optional_header = pe_decode_optional_header,
      .decode_section_header = coff_decode_section_header,
      .decode_symbol = pe_decode_symbol,
      .decode_aux = pe_decode_aux,
      .decode_reloc = coff_decode_reloc,
      .decode_line = coff_decode_line_number,

      .encode_file_header = pe_encode_file_header,
      .encode_optional_header = pe_encode_optional_header,
      .encode_section_header = pe_encode_section_header,
      .encode_symbol = pe_encode_symbol,
      .encode_aux = pe_encode_aux,
      .encode_reloc = coff_encode_reloc,
      .encode_line = coff_encode_line_number,

      .file_header_size = coff_file_header_size,
      .optional_header_size = pe_optional_header_size,
      .section_header_size = coff_section_header_size,
      .symbol_entry_size = coff_symbol_entry_size,
      .aux_entry_size = coff_symbol_entry_size,
      .reloc_entry_size = coff_reloc_entry_size,
      .line_entry_size = coff_line_entry_size,

      .file_name_length = coff_symbol_entry_size,
      .long_file_names = true,
      .long_section_names = true,
      .set_long_section_names = coff_set_long_section_names,
      .force_names_in_strings = false,
      .symbol_name_in_debug = coff_symbol_name_in_debug,
      .debug_string_prefix_length = 2,

      .max_sections = 0x8000,
      .default_section_alignment_power = 2,
      .alignment_rules = coff_section_alignment_table,
      .compute_file_positions = coff_compute_section_file_positions,

      .check_machine = coff_i386_check_machine,
      .set_arch_from_header = coff_set_arch_from_header,
      .make_file_data = pe_make_object_from_headers,
      .section_flags_from_header = pe_section_flags_from_header,
      .set_section_alignment = coff_set_alignment_hook,
      .read_symbol_table = coff_read_symbol_table,
      .classify_symbol = coff_classify_symbol,
      .pointerize_aux = nullptr,
      .print_aux = coff_print_aux,
      .print_pdata = nullptr,

      .link_howto = coff_i386_link_howto,
      .output_has_begun = coff_output_has_begun,
      .link_add_one_symbol = _qiv_generic_link_add_one_symbol,
      .start_final_link = nullptr,
      .relocate_section = coff_i386_relocate_section,
      .adjust_symbol_index = nullptr,
      .final_link_postscript = pe_final_link_postscript,
      .reloc16_estimate = dummy_reloc16_estimate,
      .reloc16_extra_cases = dummy_reloc16_extra_cases,
  };
}

// Starts from a full copy, so the relocation, line number and section header coding, the optional
// header and the link hooks stay those of ordinary objects. What changes is the file header and
// the symbol table, whose entries need room for wider section numbers.
constexpr qiv_coff_backend big_object_backend() {
  qiv_coff_backend backend = object_backend();
  backend.decode_file_header = coff_bigobj_decode_file_header;
  backend.decode_symbol = coff_bigobj_decode_symbol;
  backend.decode_aux = coff_bigobj_decode_aux;
  backend.encode_file_header = coff_bigobj_encode_file_header;
  backend.encode_symbol = coff_bigobj_encode_symbol;
  backend.encode_aux = coff_bigobj_encode_aux;
  backend.file_header_size = coff_bigobj_file_header_size;
  // A symbol entry takes 20 bytes in this format against 18 in ordinary COFF. The three sizes
  // below follow from that one constant and must agree with the coders above, or each entry after
  // the first would be looked for at the wrong offset.
  backend.symbol_entry_size = coff_bigobj_symbol_entry_size;
  backend.aux_entry_size = coff_bigobj_symbol_entry_size;
  backend.file_name_length = coff_bigobj_symbol_entry_size;
  // The limit rises from 0x8000, which is 32768 sections, to 2 to the power of 31. The value does
  // not fit a signed 32-bit integer.
  backend.max_sections = 0x80000000;
  return backend;
}

// An image differs from an object in its file header, its section name setting and its alignment
// rules. Symbols, relocations and the optional header go through the same coders as in objects.
constexpr qiv_coff_backend image_backend() {
  qiv_coff_backend backend = object_backend();
  backend.decode_file_header = pei_decode_file_header;
  backend.encode_file_header = pei_encode_file_header;
  backend.file_header_size = pei_file_header_size;
  // A section header has eight bytes for a name, and images start with the extension for longer
  // ones turned off. The set_long_section_names hook is still inherited from the common record.
  backend.long_section_names = false;
  // Only the table of rules is replaced. The default power of 2 from the common record, an
  // alignment of 4 bytes, stays in force.
  backend.alignment_rules = pei_section_alignment_table;
  return backend;
}

// The back end is taken by reference and only its address is used. The records are not const, so
// reading one of their fields here would stop the constinit vectors below from being constant
// expressions.
constexpr qiv_target coff_target(std::string_view name, const qiv_coff_backend& backend,
                                 qiv_cleanup (*recognize)(qiv_file&) = coff_recognize_object) {
  qiv_target target{
      .name = name,
      .flavour = qiv_flavour::coff,
      .object_flags = QIV_FILE_HAS_RELOCS | QIV_FILE_EXECUTABLE | QIV_FILE_HAS_LINE_NUMBERS |
                      QIV_FILE_HAS_DEBUG | QIV_FILE_HAS_SYMBOLS | QIV_FILE_HAS_LOCAL_SYMBOLS |
                      QIV_FILE_WRITE_PROTECTED_TEXT | QIV_FILE_DEMAND_PAGED | QIV_FILE_COMPRESS |
                      QIV_FILE_DECOMPRESS,
      .section_flags = QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_RELOC |
                       QIV_SECTION_READONLY | QIV_SECTION_CODE | QIV_SECTION_DATA |
                       QIV_SECTION_HAS_CONTENTS | QIV_SECTION_DEBUGGING | QIV_SECTION_EXCLUDE |
                       QIV_SECTION_LINK_ONCE | QIV_SECTION_LINK_DUPLICATES,
      .symbol_leading_char = '_',

      ._close_and_cleanup = coff_close_and_cleanup,
      ._new_section_hook = coff_new_section_hook,

      ._copy_private_file_data = pe_copy_private_data,
      ._copy_private_section_data = pe_copy_private_section_data,
      ._copy_private_header_data = pe_copy_private_header_data,
      ._print_private_file_data = pe_print_private_data,

      ._get_symtab_upper_bound = coff_get_symtab_upper_bound,
      ._canonicalize_symtab = coff_canonicalize_symtab,
      ._make_empty_symbol = coff_make_empty_symbol,
      ._print_symbol = coff_print_symbol,
      ._get_symbol_info = coff_get_symbol_info,
      ._is_local_label_name = coff_i386_is_local_label_name,
      ._get_lineno = coff_get_lineno,
      ._find_nearest_line = coff_find_nearest_line,
      ._find_inliner_info = coff_find_inliner_info,
      ._make_debug_symbol = coff_make_debug_symbol,
      ._read_minisymbols = _qiv_generic_read_minisymbols,
      ._minisymbol_to_symbol = _qiv_generic_minisymbol_to_symbol,

      ._get_reloc_upper_bound = coff_get_reloc_upper_bound,
      ._canonicalize_reloc = coff_canonicalize_relocs,
      ._set_reloc = _qiv_generic_set_reloc,
      ._reloc_type_lookup = coff_i386_reloc_type_lookup,
      ._reloc_name_lookup = coff_i386_reloc_name_lookup,

      ._set_arch_mach = coff_set_arch_mach,
      ._set_section_contents = coff_set_section_contents,

      ._sizeof_headers = coff_sizeof_headers,
      ._link_hash_table_create = _qiv_coff_link_hash_table_create,
      ._link_add_symbols = _qiv_coff_link_add_symbols,
      ._final_link = _qiv_coff_final_link,
      ._gc_sections = coff_gc_sections,
      ._group_name = coff_group_name,
      ._section_already_linked = coff_section_already_linked,

      .backend_data = &backend,
  };
  // C++ has no nested designators, so the entries for each kind of file are assigned after the
  // initialiser. Objects and core files share one recogniser.
  target._check_format.object = target._check_format.core = recognize;
  // Creating and writing are set for objects alone; the core entries are left as the initialiser
  // made them.
  target._set_format.object = pe_make_object;
  target._write_contents.object = coff_write_object_contents;
  // The inner call runs first, so the archive helper receives a vector that already has its link
  // services.
  return with_coff_archives(with_link_services(target));
}

// The records must be defined before the vectors that point to them. As constinit objects they are
// ready before any dynamic initialisation runs, so other static constructors can use the vectors.
constinit qiv_coff_backend pe_i386_backend = object_backend();
constinit qiv_coff_backend pe_bigobj_i386_backend = big_object_backend();
constinit qiv_coff_backend pei_i386_backend = image_backend();

}  // namespace

constinit const qiv_target pe_i386_target = coff_target("pe-i386", pe_i386_backend);
// This vector and the one above use the same recogniser and differ only in name and back-end
// record, so the record has to supply what tells the two formats apart.
constinit const qiv_target pe_bigobj_i386_target =
    coff_target("pe-bigobj-i386", pe_bigobj_i386_backend);
// The only vector that replaces the default recogniser.
constinit const qiv_target pei_i386_target =
    coff_target("pei-i386", pei_i386_backend, pe_recognize_object);

}  // namespace qiv
