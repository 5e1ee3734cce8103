// Which instructions are accepted: the processor and its extensions, as -march and ".arch" choose
// them, and the code mode.

#pragma once

#include <string_view>

#include "assembler/config/x86/tables/processors.h"
#include "assembler/config/x86/target_state.h"

namespace kel::x86 {

// For messages: the processor, and what was added to it or taken from it since.
std::string_view processor_name();
std::string_view extension_names();

void select_processor(const arch_entry& processor);
void add_extension(const arch_entry& extension);

// `name` is the way that it was written.
void remove_extension(const noarch_entry& extension, std::string_view name);

// A processor that lacks the mode is reported, and the mode is set all the same.
void set_code_mode(code_mode mode, bool is_fatal);

void s_arch(int);

}  // namespace kel::x86
