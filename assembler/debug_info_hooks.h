// All that the statement reader and the directives know of the debugging information. Stabs for the
// assembler's own source are made as its statements are read; the ".cfi_*" and stabs directives
// are handled by the debugging modules; and the data of a call-frame section that a compiler spells
// out is watched, so that its advances can be shrunk.

#pragma once

#include <span>
#include <string_view>

namespace qiv {
struct qiv_section;
}  // namespace qiv

namespace kel {

struct expression;
struct pseudo_op_entry;

// Stabs: 12-byte debugging entries in ".stab" with their strings in ".stabstr".

// The arguments of `s_stab` and `s_xstab`: the last letter of the directive's name.
inline constexpr int stab_with_string = 's';
inline constexpr int stab_with_number = 'n';
inline constexpr int stab_at_dot = 'd';

void s_stab(int kind);
void s_xstab(int kind);

// The entries for the assembler's own source. Call them only when the debug kind is stabs: at the
// start of each input file, before each instruction, and for ".func" and ".endfunc".
void stab_start_file();
void stab_emit_line();
void stab_begin_function(std::string_view name, std::string_view start_label);
void stab_end_function(std::string_view name, std::string_view start_label);

// Call-frame information.

std::span<const pseudo_op_entry> cfi_directive_table();

// The size to pass for LEB128 data.
inline constexpr int eh_frame_leb128_size = -1;

// The section that was last found not to be watched. Data elsewhere goes to the function below
// before `size` bytes are emitted, which returns true when the value was taken over and nothing
// must be emitted; otherwise `size` may have been lowered.
inline constinit const qiv::qiv_section* eh_frame_unwatched_section = nullptr;
bool eh_frame_watch_data(const expression& value, int& size);

}  // namespace kel
