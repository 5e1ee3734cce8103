#include "assembler/writer/object_writer.h"

#include <bit>

#include "assembler/debug/dwarf_lines.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"
#include "assembler/listing/listing_records.h"
#include "assembler/output_file.h"
#include "assembler/settings.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/writer/data_into_text.h"
#include "assembler/writer/debug_compression.h"
#include "assembler/writer/explicit_relocations.h"
#include "assembler/writer/fixup_resolution.h"
#include "assembler/writer/insertion_expansion.h"
#include "assembler/writer/output_symbols.h"
#include "assembler/writer/relaxation.h"
#include "assembler/writer/relocation_output.h"
#include "assembler/writer/section_contents.h"
#include "assembler/writer/section_sizing.h"
#include "object-library/core/file.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

using qiv::qiv_section;

// Every section of the output was opened by the assembler, and so has a `section_info`.
void for_each_section(void (*step)(qiv_section&)) {
  for (qiv_section& section : output_file->sections()) step(section);
}

// Ends each subsection with an alignment, which can take the section's padding, and an empty frag,
// whose address is the size.
void finish_subsections(qiv_section& section) {
  const bool has_entries = section.flags.has(qiv::QIV_SECTION_MERGE) && section.entry_size != 0;
  const uint32_t power = has_entries ? std::countr_zero(section.entry_size) : 0;
  for (const frag_chain& chain : util::linked(section_info_of(&section)->first_chain)) {
    subseg_select(&section, chain.subsection);
    listing_end_chain();
    if (section_is_code(&section)) {
      frag_align_for_code(power, 0);
    } else {
      frag_align_fill(power, 0, 0);
    }
    frag_close_as_fill(*current_frag);
  }
}

void drop_internal_sections() {
  qiv::qiv_section_list_remove(*register_section);
  qiv::qiv_section_list_remove(*expression_section);
  uint32_t count = 0;
  for (qiv_section& section : output_file->sections()) section.index = count++;
}

void chain_frchains_together_1(qiv_section& section) {
  section_info& info = *section_info_of(&section);
  if (info.first_chain == nullptr) return;
  frag_chain& joined = *info.first_chain;
  for (frag_chain& chain : util::linked(&joined)) {
    kel_check(chain.last_frag->kind != frag_kind::none);
    if (&chain != &joined) {
      joined.last_frag->next = chain.first_frag;
      joined.last_frag = chain.last_frag;
    }
    fixup_list_splice(info.fixups, chain.fixups);
  }
  for (frag& fragment : util::linked(joined.first_frag)) fragment.previous_address = 0;
}

void lay_out_sections() {
  if (kel_error_count() != 0) settings.section_end_padding_off = true;
  for_each_section(finish_subsections);
  drop_internal_sections();
  for_each_section(chain_frchains_together_1);
  frags_joined = true;
  if (settings.data_into_text) move_data_into_text();

  relax_sections();
  expand_insertions();
  symbol_values_final = true;
  for_each_section(size_seg);
  dwarf2_release_line_steps();
  dwarf2dbg_final_check();
}

void resolve_symbols_and_fixups() {
  for (symbol* sym = listed_symbols.first; sym != nullptr; sym = symbol_next(*sym)) {
    resolve_symbol_value(*sym);
  }
  local_symbols_resolve_all();
  reloc_list_resolve();
  for_each_section(adjust_reloc_syms);
  for_each_section(section_apply_fixups);
  select_output_symbols();
  coff_adjust_symtab();
}

void hand_over_to_library() {
  set_symtab();
  seh_end_of_file_check();
  for_each_section(section_write_relocs);
  coff_frob_after_relocs();
  if (settings.debug_section_compression != debug_compression::none) {
    output_file->flags.set(qiv::QIV_FILE_COMPRESS | qiv::QIV_FILE_COMPRESS_GABI);
    for_each_section(compress_debug);
  }
  for_each_section(write_contents);
}

}  // namespace

void write_object_output() {
  lay_out_sections();
  resolve_symbols_and_fixups();
  if (kel_error_count() == 0 || settings.keep_output_after_errors) hand_over_to_library();
}

}  // namespace kel
