// What COFF adds to a finished section: padding up to its alignment, the auxiliary entry of its
// symbol, and for stabs the counts in the header entry.

#include <algorithm>

#include "assembler/config/coff/line_numbers.h"
#include "assembler/config/coff/native_symbols.h"
#include "assembler/debug/stabs.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/symbols/section_symbols.h"
#include "object-library/core/file.h"
#include "object-library/formats/coff/section_flags.h"

namespace kel {
namespace {

using qiv::qiv_section;
namespace coff_aux = qiv::coff_aux;

// The header is an entry like the others: a string, two bytes, a description and a value.
constexpr size_t stab_entry_size = 12;
constexpr size_t stab_description_offset = 6;
constexpr size_t stab_value_offset = 8;

bool gets_section_aux(const qiv_section& section) {
  return section.size != 0 || &section == text_section || &section == data_section ||
         &section == bss_section;
}

// The header holds the number of entries behind it, and the size of their strings. Sections are
// sized in order, so both are known when the later of the two has its turn.
void finish_stab_header(const qiv_section& sized) {
  const qiv_section* entries = qiv::qiv_get_section_by_name(*output_file, ".stab");
  const qiv_section* strings = qiv::qiv_get_section_by_name(*output_file, ".stabstr");
  if (entries == nullptr || strings == nullptr) return;
  if (sized.index != std::max(entries->index, strings->index)) return;

  frag* header = section_first_frag(entries);
  while (header != nullptr && header->fixed_size == 0) header = header->next;
  if (header == nullptr || header->fixed_size < stab_entry_size) return;
  number_to_chars_littleendian(header->literal() + stab_description_offset,
                               entries->size / stab_entry_size - 1, sizeof(uint16_t));
  number_to_chars_littleendian(header->literal() + stab_value_offset, strings->size,
                               sizeof(uint32_t));
}

}  // namespace

void coff_init_stab_section(qiv_section* section) {
  uint8_t* header = frag_append_fixed(stab_entry_size);
  std::fill_n(header, stab_entry_size, 0);
  const char* file = kel_where().file;
  const kel_value name_offset =
      stab_string_offset(file != nullptr ? file : "", util::format("%sstr", section->name));
  number_to_chars_littleendian(header, name_offset, sizeof(uint32_t));
}

unsigned coff_largest_section_alignment() { return qiv::pe_largest_alignment_power; }

void coff_frob_section(qiv_section* section) {
  if (gets_section_aux(*section)) {
    symbol& sym = section_symbol(section);
    coff_set_storage_class(sym, qiv::coff_storage_class::static_);
    coff_add_aux(sym).set(coff_aux::length, section->size);
    symbol_format_word(sym).set(COFF_FLAG_SECTION_AUX);
  }
  section_pad_to(section, util::align_up(section->size, uint64_t{1} << section->alignment_power));
  if (section->name.starts_with(".stab")) finish_stab_header(*section);
}

void coff_frob_after_relocs() {
  for (qiv_section& section : output_file->sections()) {
    if (!gets_section_aux(section)) continue;
    // Those of the fixups and those of ".reloc" alike, as the section header counts them.
    qiv::coff_aux_entry& aux = coff_aux_of(section_symbol(&section));
    aux.set(coff_aux::reloc_count, section.reloc_count);
    aux.set(coff_aux::line_count, &section == text_section ? coff_text_line_count() : 0);
  }
}

}  // namespace kel
