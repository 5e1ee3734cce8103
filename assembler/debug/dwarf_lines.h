// DWARF line information, as the rest of the assembler sees it. Rows come from ".loc" directives,
// or with --gdwarf-N from the source position of every instruction. They are collected during
// assembly and become the line program, and a compilation unit if the source has none, at its end.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "assembler/values.h"

namespace qiv {
struct qiv_section;
}

namespace kel {

struct frag;

// Whether the next instruction may get a row: a ".loc" is pending, or rows are automatic.
inline constinit bool line_row_wanted = false;

// Runs once, after the options are parsed.
void dwarf2_begin();

// The slow half of `dwarf2_emit_insn_line`.
void line_row_record_instruction(kel_value size);

// Called by the target for each instruction, of which `size` bytes are in the current frag already.
inline void dwarf2_emit_insn_line(kel_value size) {
  if (line_row_wanted) line_row_record_instruction(size);
}

void dwarf2_directive_file(int unused);
void dwarf2_directive_loc(int unused);
void dwarf2_directive_loc_mark_labels(int unused);

// Parses ".file". The numbered form, when it succeeds, returns the file's name.
std::optional<std::string_view> dwarf2_directive_filename();

// Emits the debug sections, after the last input and before `cfi_finish`.
void dwarf2_finish();

// Relaxation of line-advance frags: the first size, the growth in one pass, and the final bytes.
// Such a frag has no symbol.
kel_signed dwarf2_line_frag_size(frag& fragment);
kel_signed dwarf2_line_frag_relax(frag& fragment);
void dwarf2dbg_convert_frag(frag& fragment);

// The frags of the two rows whose distance a line-advance frag measures: all that its size reads.
std::array<const frag*, 2> dwarf2_line_frag_ends(const frag& fragment);
// The section of those rows.
const qiv::qiv_section* dwarf2_line_frag_code_section(const frag& fragment);

// Once every section is sized, the steps that relaxation sized are of no more use.
void dwarf2_release_line_steps();

// Tests, once addresses are final, the view numbers that could not be tested earlier.
void dwarf2dbg_final_check();

}  // namespace kel
