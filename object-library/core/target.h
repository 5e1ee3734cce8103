// The target vector: one constant record for each format, and the only way from the core into a
// format's code. Every slot starts out as the stub of a format that lacks the operation, so a
// format names just the slots that it has.

#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdio>

#include "object-library/core/byte_order.h"
#include "object-library/core/file.h"
#include "object-library/core/relocation.h"
#include "object-library/core/stubs.h"
#include "object-library/core/symbol.h"

namespace qiv {

struct ar_member_header;
struct archive_map_entry;
struct archive_member_data;
struct qiv_section_flag_request;

enum class qiv_flavour : uint32_t {
  unknown,
  aout,
  coff,
  ecoff,
  xcoff,
  elf,
  tekhex,
  srec,
  verilog,
  ihex,
  som,
  os9k,
  versados,
  msdos,
  ovax,
  evax,
  mmo,
  mach_o,
  pef,
  pef_xlib,
  sym
};

std::string_view qiv_flavour_name(qiv_flavour flavour);

// Undoes what a recogniser built, should its match be dropped.
using qiv_cleanup = void (*)(qiv_file& file);

// One operation for each kind of file.
template <typename Operation>
struct qiv_format_slots {
  Operation unknown, object, archive, core;

  constexpr Operation operator[](qiv_format format) const {
    return std::array{unknown, object, archive, core}[static_cast<size_t>(format)];
  }
};

// The base of a format's own constant record.
struct qiv_backend_data {};

struct qiv_target {
  std::string_view name;
  qiv_flavour flavour = qiv_flavour::unknown;
  qiv_endian byteorder = qiv_endian::little;  // of section contents
  qiv_endian header_byteorder = qiv_endian::little;
  qiv_file_flags object_flags;  // the flags that the format can represent
  qiv_section_flags section_flags;
  char symbol_leading_char = 0;
  char ar_pad_char = ' ';
  uint8_t ar_max_namelen = 16;
  uint8_t match_priority = 0;  // the lowest wins in recognition
  bool keep_unused_section_symbols = true;

  // Byte order.
  uint64_t (*_data_get_64)(const uint8_t*) = qiv_getl64;
  int64_t (*_data_get_signed_64)(const uint8_t*) = qiv_getl_signed_64;
  void (*_data_put_64)(uint64_t, uint8_t*) = qiv_putl64;
  uint32_t (*_data_get_32)(const uint8_t*) = qiv_getl32;
  int32_t (*_data_get_signed_32)(const uint8_t*) = qiv_getl_signed_32;
  void (*_data_put_32)(uint32_t, uint8_t*) = qiv_putl32;
  uint32_t (*_data_get_16)(const uint8_t*) = qiv_getl16;
  int32_t (*_data_get_signed_16)(const uint8_t*) = qiv_getl_signed_16;
  void (*_data_put_16)(uint32_t, uint8_t*) = qiv_putl16;
  uint64_t (*_header_get_64)(const uint8_t*) = qiv_getl64;
  int64_t (*_header_get_signed_64)(const uint8_t*) = qiv_getl_signed_64;
  void (*_header_put_64)(uint64_t, uint8_t*) = qiv_putl64;
  uint32_t (*_header_get_32)(const uint8_t*) = qiv_getl32;
  int32_t (*_header_get_signed_32)(const uint8_t*) = qiv_getl_signed_32;
  void (*_header_put_32)(uint32_t, uint8_t*) = qiv_putl32;
  uint32_t (*_header_get_16)(const uint8_t*) = qiv_getl16;
  int32_t (*_header_get_signed_16)(const uint8_t*) = qiv_getl_signed_16;
  void (*_header_put_16)(uint32_t, uint8_t*) = qiv_putl16;

  // A recogniser reads from the start of the file. It returns null when the file is not its own.
  qiv_format_slots<qiv_cleanup (*)(qiv_file&)> _check_format = {
      _qiv_stub_wrong_format, _qiv_stub_wrong_format, _qiv_stub_wrong_format,
      _qiv_stub_wrong_format};
  qiv_format_slots<bool (*)(qiv_file&)> _set_format = {_qiv_stub_invalid, _qiv_stub_invalid,
                                                       _qiv_stub_invalid, _qiv_stub_invalid};
  qiv_format_slots<bool (*)(qiv_file&)> _write_contents = {_qiv_stub_invalid, _qiv_stub_invalid,
                                                           _qiv_stub_invalid, _qiv_stub_invalid};

  // Files and sections.
  bool (*_close_and_cleanup)(qiv_file&) = _qiv_stub_true;
  bool (*_free_cached_info)(qiv_file&) = _qiv_stub_true;
  bool (*_new_section_hook)(qiv_file&, qiv_section&) = _qiv_generic_new_section_hook;
  bool (*_get_section_contents)(qiv_file&, qiv_section&, MutableBytes buffer,
                                qiv_file_offset offset) = _qiv_generic_get_section_contents;
  bool (*_get_section_contents_in_window)(qiv_file&, qiv_section&, MutableBytes window,
                                          qiv_file_offset offset) =
      _qiv_generic_get_section_contents_in_window;

  // Carrying private data from an input to an output.
  bool (*_copy_private_file_data)(qiv_file& input, qiv_file& output) = _qiv_stub_true;
  bool (*_merge_private_file_data)(qiv_file& input, qiv_link_context&) = _qiv_stub_true;
  bool (*_init_private_section_data)(qiv_file& input, qiv_section& from, qiv_file& output,
                                     qiv_section& to, qiv_link_context*) = _qiv_stub_true;
  bool (*_copy_private_section_data)(qiv_file& input, qiv_section& from, qiv_file& output,
                                     qiv_section& to) = _qiv_stub_true;
  bool (*_copy_private_symbol_data)(qiv_file& input, qiv_symbol& from, qiv_file& output,
                                    qiv_symbol& to) = _qiv_stub_true;
  bool (*_copy_private_header_data)(qiv_file& input, qiv_file& output) = _qiv_stub_true;
  bool (*_set_private_flags)(qiv_file&, uint32_t flags) = _qiv_stub_true;
  bool (*_print_private_file_data)(qiv_file&, std::FILE*) = _qiv_stub_true;

  // Core files.
  const char* (*_core_file_failing_command)(qiv_file&) = _qiv_stub_invalid;
  int (*_core_file_failing_signal)(qiv_file&) = _qiv_stub_invalid;
  bool (*_core_file_matches_executable)(qiv_file& core, qiv_file& executable) = _qiv_stub_invalid;
  int (*_core_file_pid)(qiv_file&) = _qiv_stub_invalid;

  // Archives.
  bool (*_read_armap)(qiv_file&) = _qiv_stub_invalid;
  bool (*_read_extended_name_table)(qiv_file&) = _qiv_stub_invalid;
  bool (*_construct_extended_name_table)(qiv_file&, std::string& table,
                                         std::string_view& member_name) = _qiv_stub_true;
  void (*_truncate_arname)(qiv_file&, std::string_view path, ar_member_header&) = _qiv_stub_zero;
  bool (*_write_armap)(qiv_file&, qiv_size long_names_size, std::span<const archive_map_entry>,
                       qiv_size strings_size) = _qiv_stub_true;
  std::unique_ptr<qiv_member_data> (*_read_ar_hdr)(qiv_file&) = _qiv_stub_invalid;
  bool (*_write_ar_hdr)(qiv_file& archive, qiv_file& member) = _qiv_stub_invalid;
  qiv_file* (*_openr_next_archived_file)(qiv_file& archive, qiv_file* previous) = _qiv_stub_invalid;
  qiv_file* (*_get_elt_at_index)(qiv_file& archive, uint32_t symbol_index) = _qiv_stub_invalid;
  bool (*_stat_arch_elt)(qiv_file& member, struct stat&) = _qiv_stub_invalid;
  bool (*_update_armap_timestamp)(qiv_file&) = _qiv_stub_invalid;

  // Symbols. The upper bound is in bytes, and has room for the null that ends the vector.
  qiv_count (*_get_symtab_upper_bound)(qiv_file&) = _qiv_stub_invalid_minus_one;
  qiv_count (*_canonicalize_symtab)(qiv_file&, std::span<qiv_symbol*>) = _qiv_stub_zero;
  qiv_symbol* (*_make_empty_symbol)(qiv_file&) = _qiv_generic_make_empty_symbol;
  void (*_print_symbol)(qiv_file&, std::FILE*, qiv_symbol&, qiv_print_style) = _qiv_stub_zero;
  qiv_symbol_information (*_get_symbol_info)(qiv_file&, qiv_symbol&) = _qiv_stub_zero;
  const char* (*_get_symbol_version_string)(qiv_file&, qiv_symbol&) = _qiv_stub_invalid;
  bool (*_is_local_label_name)(const qiv_file&, std::string_view name) = _qiv_stub_zero;
  bool (*_is_target_special_symbol)(qiv_file&, qiv_symbol&) = _qiv_stub_zero;
  qiv_line_entry* (*_get_lineno)(qiv_file&, qiv_symbol&) = _qiv_stub_invalid;
  std::optional<qiv_source_position> (*_find_nearest_line)(qiv_file&, qiv_symbol_table,
                                                           qiv_section&,
                                                           qiv_vma offset) = _qiv_stub_invalid;
  std::optional<qiv_source_position> (*_find_line)(qiv_file&, qiv_symbol_table,
                                                   qiv_symbol&) = _qiv_stub_invalid;
  std::optional<qiv_source_position> (*_find_inliner_info)(qiv_file&) = _qiv_stub_invalid;
  qiv_symbol* (*_make_debug_symbol)(qiv_file&) = _qiv_stub_invalid;
  std::optional<qiv_minisymbols> (*_read_minisymbols)(qiv_file&, bool dynamic) = _qiv_stub_invalid;
  qiv_symbol* (*_minisymbol_to_symbol)(qiv_file&, bool dynamic, Bytes minisymbol,
                                       qiv_symbol& scratch) = _qiv_stub_invalid;

  // Relocations, counted like symbols.
  qiv_count (*_get_reloc_upper_bound)(qiv_file&,
                                      qiv_section&) = _qiv_norelocs_get_reloc_upper_bound;
  qiv_count (*_canonicalize_reloc)(qiv_file&, qiv_section&, std::span<qiv_reloc*>,
                                   qiv_symbol_table) = _qiv_norelocs_canonicalize_reloc;
  void (*_set_reloc)(qiv_file&, qiv_section&, std::span<qiv_reloc*>) = _qiv_stub_zero;
  const reloc_howto* (*_reloc_type_lookup)(qiv_file&, qiv_reloc_code) = _qiv_stub_invalid;
  const reloc_howto* (*_reloc_name_lookup)(qiv_file&, std::string_view name) = _qiv_stub_invalid;

  // Writing.
  bool (*_set_arch_mach)(qiv_file&, qiv_architecture, uint32_t machine) = qiv_default_set_arch_mach;
  bool (*_set_section_contents)(qiv_file&, qiv_section&, Bytes,
                                qiv_file_offset offset) = _qiv_generic_set_section_contents;

  // Linking.
  qiv_size (*_sizeof_headers)(qiv_file&, qiv_link_context&) = _qiv_stub_zero;
  bool (*_get_relocated_section_contents)(qiv_file& output, qiv_link_context&, link_order&,
                                          MutableBytes buffer, bool relocatable,
                                          qiv_symbol_table) = _qiv_stub_invalid;
  bool (*_relax_section)(qiv_file&, qiv_section&, qiv_link_context&,
                         bool& again) = _qiv_stub_invalid;
  qiv_link_hash_table* (*_link_hash_table_create)(qiv_file& output) = _qiv_stub_invalid;
  bool (*_link_add_symbols)(qiv_file&, qiv_link_context&) = _qiv_stub_invalid;
  void (*_link_just_syms)(qiv_section&, qiv_link_context&) = _qiv_stub_zero;
  void (*_copy_link_hash_symbol_type)(qiv_file&, qiv_link_hash_entry& to,
                                      qiv_link_hash_entry& from) = _qiv_stub_zero;
  bool (*_final_link)(qiv_file& output, qiv_link_context&) = _qiv_stub_invalid;
  bool (*_link_split_section)(qiv_file&, qiv_section&) = _qiv_stub_zero;
  bool (*_link_check_relocs)(qiv_file&, qiv_link_context&) = _qiv_stub_true;
  bool (*_gc_sections)(qiv_file& output, qiv_link_context&) = _qiv_stub_invalid;
  bool (*_lookup_section_flags)(qiv_link_context&, const qiv_section_flag_request*,
                                qiv_section&) = _qiv_stub_invalid;
  bool (*_merge_sections)(qiv_file& output, qiv_link_context&) = _qiv_stub_invalid;
  bool (*_is_group_section)(qiv_file&, const qiv_section&) = _qiv_stub_zero;
  std::string_view (*_group_name)(qiv_file&, const qiv_section&) = _qiv_stub_zero;
  bool (*_discard_group)(qiv_file&, qiv_section&) = _qiv_stub_true;
  bool (*_section_already_linked)(qiv_file&, qiv_section&, qiv_link_context&) = _qiv_stub_invalid;
  bool (*_define_common_symbol)(qiv_file& output, qiv_link_context&,
                                qiv_link_hash_entry&) = _qiv_stub_invalid;
  void (*_link_hide_symbol)(qiv_file& output, qiv_link_context&,
                            qiv_link_hash_entry&) = _qiv_stub_zero;
  qiv_link_hash_entry* (*_define_start_stop)(qiv_link_context&, std::string_view name,
                                             qiv_section&) = _qiv_stub_invalid;

  // Dynamic symbols and relocations, which no format here has.
  qiv_count (*_get_dynamic_symtab_upper_bound)(qiv_file&) = _qiv_stub_invalid_minus_one;
  qiv_count (*_canonicalize_dynamic_symtab)(qiv_file&, std::span<qiv_symbol*>) = _qiv_stub_zero;
  qiv_count (*_get_synthetic_symtab)(
      qiv_file&, qiv_symbol_table symbols, qiv_symbol_table dynamic_symbols,
      std::vector<qiv_symbol>& synthetic) = _qiv_stub_invalid_minus_one;
  qiv_count (*_get_dynamic_reloc_upper_bound)(qiv_file&) = _qiv_stub_invalid_minus_one;
  qiv_count (*_canonicalize_dynamic_reloc)(qiv_file&, std::span<qiv_reloc*>,
                                           qiv_symbol_table) = _qiv_stub_invalid_minus_one;

  const qiv_target* alternative_target = nullptr;  // the same format in the other byte order
  const qiv_backend_data* backend_data = nullptr;
};

// For a format that has no byte order of its own. Such a format counts as big-endian when it must.
constexpr qiv_target with_unknown_byte_order(qiv_target target) {
  target.byteorder = target.header_byteorder = qiv_endian::unknown;
  target._data_get_64 = target._header_get_64 = qiv_getb64;
  target._data_get_signed_64 = target._header_get_signed_64 = qiv_getb_signed_64;
  target._data_put_64 = target._header_put_64 = qiv_putb64;
  target._data_get_32 = target._header_get_32 = qiv_getb32;
  target._data_get_signed_32 = target._header_get_signed_32 = qiv_getb_signed_32;
  target._data_put_32 = target._header_put_32 = qiv_putb32;
  target._data_get_16 = target._header_get_16 = qiv_getb16;
  target._data_get_signed_16 = target._header_get_signed_16 = qiv_getb_signed_16;
  target._data_put_16 = target._header_put_16 = qiv_putb16;
  return target;
}

}  // namespace qiv
