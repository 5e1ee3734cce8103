// Builds the VEX, XOP or EVEX prefix of an instruction whose ModRM fields are known.

#pragma once

namespace kel::x86 {

struct insn_template;

// `row` is where the template stands in the table.
void build_vex_prefix(const insn_template& row);
void build_evex_prefix();

}  // namespace kel::x86
