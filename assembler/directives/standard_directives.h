// The directives that belong to no target and no object format.

#pragma once

#include "assembler/directives/directive_table.h"

namespace kel {

pseudo_op_table standard_directive_table();

}  // namespace kel
