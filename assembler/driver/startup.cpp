// The order of the steps matters: it fixes the order of the first symbols and sections.

#include "assembler/driver/startup.h"

#include "assembler/debug/dwarf_lines.h"
#include "assembler/directives/directive_table.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/frag.h"
#include "assembler/fragments/subsection.h"
#include "assembler/macros/macro_table.h"
#include "assembler/notes.h"
#include "assembler/output_file.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/version.h"
#include "object-library/core/file.h"
#include "object-library/core/section.h"
#include "object-library/core/target.h"

namespace kel {
namespace {

qiv::qiv_section* open_section(std::string_view name, qiv::qiv_section_flags flags) {
  qiv::qiv_section* section = subseg_open(name, 0);
  qiv::qiv_set_section_flags(*section, flags & output_file->target->section_flags);
  return section;
}

}  // namespace

void start_modules() {
  util::object_stack_begin(notes_stack);
  symbols_start();
  frag_init();
  subsegs_start();
  pseudo_op_tables_begin();
  expr_begin();
  macro_init({.alternate = settings.macro_alternate_syntax, .mri = settings.mri_mode});
}

void define_initial_symbols(std::span<const defsym_entry> defsym_list) {
  dot_symbol_setup();
  dwarf2_begin();
  local_symbol_create(".kelversion.", absolute_section, &predefined_address_frag,
                      assembler_version_number);

  // Backwards, so that the first of two definitions of a name is the one that stays in the table.
  for (auto entry = defsym_list.rbegin(); entry != defsym_list.rend(); ++entry) {
    symbol& sym =
        symbol_create_listed(entry->name, absolute_section, &zero_address_frag, entry->value);
    S_SET_VOLATILE(sym);
    symbol_hash_insert(sym);
  }
}

void open_standard_sections() {
  constexpr qiv::qiv_section_flags loaded =
      qiv::QIV_SECTION_ALLOC | qiv::QIV_SECTION_LOAD | qiv::QIV_SECTION_RELOC;
  text_section = open_section(".text", loaded | qiv::QIV_SECTION_READONLY | qiv::QIV_SECTION_CODE);
  data_section = open_section(".data", loaded | qiv::QIV_SECTION_DATA);
  bss_section = open_section(".bss", qiv::QIV_SECTION_ALLOC);
  section_info_of(bss_section)->no_contents = true;

  subseg_open("*ABS*", 0);
  subseg_open("*UND*", 0);
  register_section = subseg_open("*KEL `reg' section*", 0);
  expression_section = subseg_open("*KEL `expr' section*", 0);
  subseg_select(text_section, 0);
}

}  // namespace kel
