// One operand in AT&T syntax: "%reg", "$value", or "%seg:displacement(%base,%index,scale)", with a
// "*" in front of the target of an indirect branch.

#pragma once

namespace kel::x86 {

// What the search for the end of an operand has seen on its way, so that the parser need not look
// again.
struct operand_extent {
  char* end = nullptr;           // where there is a NUL now
  char* last_opening = nullptr;  // the last '(' outside parentheses
  bool has_brace = false;
};

// Records the current operand in `insn`. False after an error.
bool parse_att_operand(char* start, const operand_extent& extent);

}  // namespace kel::x86
