// Whether a template exists on the selected processor and in the current code mode.

#pragma once

#include "assembler/config/x86/instruction.h"

namespace kel::x86 {

using cpu_match = util::FlagSet<struct cpu_match_tag, uint8_t>;
inline constexpr cpu_match processor_matches{0x1};
inline constexpr cpu_match code_mode_matches{0x2};
inline constexpr cpu_match perfect_cpu_match = processor_matches | code_mode_matches;

// Of the two marks, the active features hold the one that describes the code mode.
inline bool is_valid_in_code_mode(const insn_template& row) {
  return target.active_cpu_flags.has_all(row.cpu_flags & code_mode_marks);
}

// The slow half of `template_cpu_match`.
cpu_match partial_cpu_match(const insn_template& row);

inline cpu_match template_cpu_match(const insn_template& row) {
  const bool has_everything =
      target.active_cpu_flags.has_all(row.cpu_flags) && !row.opcode_modifier.sse2avx;
  return has_everything ? perfect_cpu_match : partial_cpu_match(row);
}

}  // namespace kel::x86
