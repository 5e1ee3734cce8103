// The vector of "a.out-emx". Its archives are in the BSD style.

#include "object-library/formats/aout/target.h"

#include "object-library/archive/slots.h"
#include "object-library/formats/aout/final_link.h"
#include "object-library/formats/aout/link_input.h"
#include "object-library/formats/aout/object_writer.h"
#include "object-library/formats/aout/recognition.h"
#include "object-library/formats/aout/relocation_kinds.h"
#include "object-library/formats/aout/relocations.h"
#include "object-library/formats/aout/source_lookup.h"
#include "object-library/formats/aout/symbol_reader.h"
#include "object-library/link/slots.h"

namespace qiv {
namespace {

// Builds the table of functions and constants through which the rest of the library reaches this
// format. make_aout_emx_target fills it in layers: first the format's own functions beside generic
// ones and stubs, then the entries for object files, and last what with_link_services and
// with_bsd_archives add. The work is done at compile time and ends in the constant
// aout_emx_target. The table keeps a pointer to emx_backend, which therefore has to be a static
// object and not a local of the function.
constexpr aout_backend_data emx_backend{.zmagic_mapped_contiguous = false,
                                        .text_includes_header = false,
                                        .default_text_vma = 0,
                                        .set_sizes = i386_aout_emx_32_set_sizes};

// Designated initializers must follow the order in which qiv_target declares its members, and a
// member left out keeps its default. The leading '_' is also what
// i386_aout_emx_32_find_nearest_line puts before a function's name.
constexpr qiv_target make_aout_emx_target() {
  qiv_target target{
      .name = "a.out-emx",
      .flavour = qiv_flavour::aout,
      .object_flags = QIV_FILE_HAS_RELOCS | QIV_FILE_EXECUTABLE | QIV_FILE_HAS_LINE_NUMBERS |
                      QIV_FILE_HAS_DEBUG | QIV_FILE_HAS_SYMBOLS | QIV_FILE_HAS_LOCAL_SYMBOLS |
                      QIV_FILE_DYNAMIC | QIV_FILE_WRITE_PROTECTED_TEXT | QIV_FILE_DEMAND_PAGED,
      .section_flags = QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_RELOC | QIV_SECTION_CODE |
                       QIV_SECTION_DATA | QIV_SECTION_HAS_CONTENTS,
      .symbol_leading_char = '_',

      ._close_and_cleanup = i386_aout_emx_32_close_and_cleanup,
      ._free_cached_info = i386_aout_emx_32_free_cached_info,
      ._new_section_hook = i386_aout_emx_32_new_section_hook,
      ._copy_private_section_data = i386_aout_emx_32_copy_private_section_data,

      ._get_symtab_upper_bound = i386_aout_emx_32_get_symtab_upper_bound,
      ._canonicalize_symtab = i386_aout_emx_32_canonicalize_symtab,
      ._make_empty_symbol = i386_aout_emx_32_make_empty_symbol,
      ._print_symbol = i386_aout_emx_32_print_symbol,
      ._get_symbol_info = i386_aout_emx_32_get_symbol_info,
      ._is_local_label_name = _qiv_generic_is_local_label_name,
      ._get_lineno = _qiv_stub_zero,
      ._find_nearest_line = i386_aout_emx_32_find_nearest_line,
      ._read_minisymbols = i386_aout_emx_32_read_minisymbols,
      ._minisymbol_to_symbol = i386_aout_emx_32_minisymbol_to_symbol,

      ._get_reloc_upper_bound = i386_aout_emx_32_get_reloc_upper_bound,
      ._canonicalize_reloc = i386_aout_emx_32_canonicalize_reloc,
      ._set_reloc = _qiv_generic_set_reloc,
      ._reloc_type_lookup = i386_aout_emx_32_reloc_type_lookup,
      ._reloc_name_lookup = i386_aout_emx_32_reloc_name_lookup,

      ._set_arch_mach = i386_aout_emx_32_set_arch_mach,
      ._set_section_contents = i386_aout_emx_32_set_section_contents,

      ._sizeof_headers = i386_aout_emx_32_sizeof_headers,
      ._link_hash_table_create = i386_aout_emx_32_link_hash_table_create,
      ._link_add_symbols = i386_aout_emx_32_link_add_symbols,
      ._final_link = i386_aout_emx_32_final_link,
      ._gc_sections = _qiv_stub_true,
      ._section_already_linked = _qiv_generic_section_already_linked,

      .backend_data = &emx_backend,
  };
  // Assigning `object` alone leaves the other members of these three tables as they were
  // constructed.
  target._check_format.object = i386_aout_emx_32_object_p;
  target._set_format.object = i386_aout_emx_32_mkobject;
  target._write_contents.object = i386_aout_emx_32_write_object_contents;
  // The link services are added first, to a table that already holds the format's own link
  // functions, and the archive step receives their result.
  return with_bsd_archives(with_link_services(target));
}

}  // namespace

// With constinit, a table that could not be computed at compile time would fail to build, so it is
// ready before any dynamic initialization runs.
constinit const qiv_target aout_emx_target = make_aout_emx_target();

}  // namespace qiv
