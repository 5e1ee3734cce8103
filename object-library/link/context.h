// What a link driver gives the library. The driver fills a context, has the output's target make
// the symbol table, adds each input's symbols, lays out the output sections as lists of link
// orders, and calls the final link. Whatever is the driver's to decide or to tell the user, it
// learns through its callbacks.

#pragma once

#include <cstdio>

#include "object-library/core/file.h"
#include "object-library/core/relocation_codes.h"
#include "object-library/core/symbol.h"
#include "object-library/link/link_hash_table.h"

namespace qiv {

enum class link_output_kind : uint8_t { executable, position_independent, relocatable, shared };

enum class link_strip_mode : uint8_t { none, debugging, all_but_kept, all };

enum class link_discard_mode : uint8_t { merged_labels, none, local_labels, all };

// Which definitions in an archive do not pull their member in for a common symbol.
enum class link_common_skip : uint8_t { none, text, data, all };

// Where a symbol is defined or used. A part that is not known is null.
struct link_place {
  qiv_file* file = nullptr;
  qiv_section* section = nullptr;
  qiv_vma offset = 0;
};

// As it stands, it agrees to everything and reports nothing.
class qiv_link_callbacks {
 public:
  virtual ~qiv_link_callbacks() = default;

  // The file to add for the member that defines `name`: itself, a substitute, or null for none.
  virtual qiv_file* on_archive_member(qiv_link_context&, qiv_file& member,
                                      std::string_view /*name*/) {
    return &member;
  }

  virtual void on_duplicate_definition(qiv_link_context&, qiv_link_hash_entry&, link_place) {}

  // A common symbol meets a definition, an indirection or another common symbol.
  virtual void on_common_conflict(qiv_link_context&, qiv_link_hash_entry&, qiv_file&,
                                  qiv_link_hash_type /*newcomer*/, qiv_size) {}

  virtual void on_set_element(qiv_link_context&, qiv_link_hash_entry&, qiv_reloc_code, link_place) {
  }

  virtual void on_constructor_name(qiv_link_context&, bool /*is_constructor*/,
                                   std::string_view /*name*/, link_place) {}

  virtual void on_warning(qiv_link_context&, std::string_view /*text*/, std::string_view /*name*/,
                          link_place) {}

  virtual void on_undefined_symbol(qiv_link_context&, std::string_view /*name*/, link_place,
                                   bool /*is_error*/) {}

  // The symbol is given by its entry, or else by its name.
  virtual void on_reloc_overflow(qiv_link_context&, qiv_link_hash_entry*, std::string_view /*name*/,
                                 std::string_view /*howto_name*/, qiv_vma /*addend*/, link_place) {}

  virtual void on_reloc_dangerous(qiv_link_context&, std::string_view /*message*/, link_place) {}

  // A relocation is to be written against a symbol that is not.
  virtual void on_unattached_reloc(qiv_link_context&, std::string_view /*name*/, link_place) {}

  // A symbol that the driver asked about is being added. False stops the link.
  virtual bool on_notice(qiv_link_context&, qiv_link_hash_entry&,
                         qiv_link_hash_entry* /*indirect_target*/, link_place, qiv_symbol_flags) {
    return true;
  }

  // The format has conversions of the driver's beside the library's: "%F" ends the link, "%X" fails
  // it at its end, "%P" is the program's name, "%E" the library's error and "%V" an address.
  virtual void report(std::string_view /*format*/, util::FormatArguments) {}

  // A line for the link map. "%W" and "%v" print numbers, in hexadecimal.
  virtual void map_information(std::string_view /*format*/, util::FormatArguments) {}
};

struct qiv_link_context {
  qiv_link_callbacks* callback_table = nullptr;
  qiv_link_hash_table* symbol_table = nullptr;
  qiv_file* output_file = nullptr;
  qiv_file* input_chain = nullptr;

  link_output_kind output_kind = link_output_kind::executable;
  link_strip_mode strip_mode = link_strip_mode::none;
  link_discard_mode discard_mode = link_discard_mode::merged_labels;
  link_common_skip common_skip = link_common_skip::none;
  bool notice_every_symbol = false;
  bool plugin_pass_active = false;
  bool output_big_endian = false;
  bool import_prefix_retry = false;  // "__imp_x" in an archive's map also answers for "x"
  bool keep_input_memory = false;    // inputs keep their symbol tables, so names are not copied
  bool traditional_output = false;   // nothing is shared or merged
  bool make_globals_static = false;
  bool strip_discarded = true;  // the symbols of discarded sections are left out
  char wrap_prefix_char = 0;

  // Sets of names; null when there is none.
  qiv_hash_table* kept_names = nullptr;
  qiv_hash_table* noticed_names = nullptr;
  qiv_hash_table* wrapped_names = nullptr;

  // Each input with a part in this output section gets a symbol that bears its file name.
  qiv_section* file_symbol_section = nullptr;
  std::FILE* base_reloc_stream = nullptr;

  // For garbage collection: the symbols whose sections stay, and whether to name those that go.
  std::span<const std::string_view> gc_root_symbols;
  bool report_removed_sections = false;

  bool relocatable() const { return output_kind == link_output_kind::relocatable; }
  bool position_independent() const {
    return output_kind == link_output_kind::position_independent ||
           output_kind == link_output_kind::shared;
  }

  bool keeps_debugging() const {
    return strip_mode == link_strip_mode::none || strip_mode == link_strip_mode::all_but_kept;
  }

  // Whether the strip mode drops a symbol, whatever its kind.
  bool strips(std::string_view name) const {
    return strip_mode == link_strip_mode::all ||
           (strip_mode == link_strip_mode::all_but_kept && !link_names_hold(kept_names, name));
  }

  util::LinkedRange<qiv_file, &qiv_file::next_link_input> inputs() const {
    return util::LinkedRange<qiv_file, &qiv_file::next_link_input>{input_chain};
  }

  template <typename... Arguments>
  void report(util::FormatText format, const Arguments&... arguments) const {
    callback_table->report(format.text, util::format_arguments(arguments...));
  }

  template <typename... Arguments>
  void map_information(util::FormatText format, const Arguments&... arguments) const {
    callback_table->map_information(format.text, util::format_arguments(arguments...));
  }
};

}  // namespace qiv
