// The library's section flags as PE characteristics, and back. Characteristics cannot say that a
// section holds debugging information, so in both directions its name tells.

#pragma once

#include "object-library/formats/coff/backend.h"

namespace qiv {

inline constexpr uint32_t pe_largest_alignment_power = 13;

// With the alignment field, which is cut to the largest that it can hold.
pe_characteristics pe_section_characteristics(const qiv_section& section);

// Whether a section has the characteristics that it was read with, as a plain copy does: only while
// it still has the flags that it was read with, since a client that changes them wants the
// characteristics that they give.
bool pe_keeps_characteristics(const qiv_section& section);

// Notes the flags and the alignment that a section was read with, beside its characteristics.
void pe_record_read_flags(qiv_section& section);

// Those, alignment field included unless the section's alignment has changed, or else those of its
// flags.
pe_characteristics pe_object_section_characteristics(const qiv_section& section);

// Those, or else those of its flags; without the alignment field, which only objects have, since
// the sections of an image are placed.
pe_characteristics pe_image_section_characteristics(const qiv_section& section);

// Also finds the symbol of a COMDAT section. Nothing when memory is short.
std::optional<coff_decoded_section_flags> pe_section_flags_from_header(
    qiv_section& section, const coff_section_header& header);

// Takes over the alignment, the load address and the section's PE data.
bool coff_set_alignment_hook(qiv_section& section, const coff_section_header& header);

}  // namespace qiv
