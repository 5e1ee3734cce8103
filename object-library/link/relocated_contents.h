// Applies relocations to contents in memory, for a linker or for a reader of debugging information.
// A symbol's address is where its section has been placed in the output.

#pragma once

#include <string>

#include "object-library/core/relocation.h"
#include "object-library/core/section.h"

namespace qiv {

// Whether an input section has been dropped from the link, and its symbols with it.
inline bool qiv_is_discarded(const qiv_section& section) {
  return !qiv_is_absolute(&section) && qiv_is_absolute(section.output_section) &&
         section.information_kind != qiv_section_information::merge &&
         section.information_kind != qiv_section_information::just_symbols;
}

// Where an input section starts in the output.
inline qiv_vma qiv_output_address(const qiv_section& section) {
  const qiv_section* output = section.output_section;
  return (output != nullptr ? output->vma : 0) + section.output_offset;
}

// Applies one relocation to the contents of `section`. With an `output` the link is relocatable,
// and the relocation is made ready to be written there.
qiv_reloc_status qiv_perform_relocation(qiv_file& file, qiv_reloc& reloc, MutableBytes contents,
                                        qiv_section& section, qiv_file* output,
                                        std::string_view& message);

// For a linker that has worked out the symbol's `value` by itself.
qiv_reloc_status _qiv_final_link_relocate(const reloc_howto& howto, const qiv_file& file,
                                          const qiv_section& section, MutableBytes contents,
                                          qiv_size address, qiv_vma value, qiv_vma addend);

// Empties the field of a relocation whose symbol has been discarded.
qiv_reloc_status _qiv_clear_contents(const reloc_howto& howto, const qiv_file& file,
                                     const qiv_section& section, MutableBytes contents,
                                     qiv_size offset);

// Fills `buffer`, which has room for the larger of its two sizes, with the order's input section,
// relocated by the target of the file that owns it. `symbols` are that file's.
bool qiv_get_relocated_section_contents(qiv_file& output, qiv_link_context& context,
                                        link_order& order, MutableBytes buffer, bool relocatable,
                                        qiv_symbol_table symbols);
bool qiv_generic_get_relocated_section_contents(qiv_file& output, qiv_link_context& context,
                                                link_order& order, MutableBytes buffer,
                                                bool relocatable, qiv_symbol_table symbols);

// Reports the type, and fails.
bool _qiv_unrecognized_reloc(const qiv_file& file, const qiv_section& section, uint32_t type);

// "%pR" in a report to the link driver.
void format_object(std::string& out, const qiv_reloc& reloc);

}  // namespace qiv
