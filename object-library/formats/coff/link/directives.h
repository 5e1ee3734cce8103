// The commands that a compiler leaves for the linker in the section ".drectve".

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// Carries out "-attr", "-heap" and "-stack". Other commands are the driver's business.
[[nodiscard]] bool coff_link_obey_directives(qiv_file& input, qiv_file& output);

}  // namespace qiv
