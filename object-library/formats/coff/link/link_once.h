// The link-once sections of COFF inputs: COMDAT sections, which are matched by their symbol's name
// as well as their own, and sections that are link-once by their name alone.

#pragma once

#include <string_view>

#include "object-library/core/types.h"

namespace qiv {

// Tells whether the section has been discarded as a duplicate.
bool coff_section_already_linked(qiv_file& file, qiv_section& section, qiv_link_context& context);

// The name of a COMDAT section's symbol; empty for any other section.
std::string_view coff_group_name(qiv_file& file, const qiv_section& section);

}  // namespace qiv
