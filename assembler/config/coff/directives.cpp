// The directives of the object format. The target's ".loc" and ".optim" hide those here.

#include "assembler/config/coff/definition_blocks.h"
#include "assembler/config/coff/line_numbers.h"
#include "assembler/config/coff/section_directives.h"
#include "assembler/config/coff/unwind_directives.h"
#include "assembler/config/coff/weak_symbols.h"
#include "assembler/directives/control_directives.h"
#include "assembler/directives/directive_table.h"
#include "assembler/format_hooks.h"

namespace kel {
namespace {

// Names are written without their dot. The optional number is passed to the handler and lets
// several names share one: ".appline" and ".ln" both run s_coff_ln, but only the former passes
// line_of_preprocessor and so has its number taken as absolute. ".seh_savereg" and ".seh_savexmm"
// share s_seh_save in the same way.
constexpr pseudo_op_entry directives[] = {
    {"ABORT", s_abort},
    {"appline", s_coff_ln, line_of_preprocessor},
    {"bss", s_coff_bss},
    {"comm", s_coff_comm},
    {"def", s_coff_def},
    {"dim", s_coff_dim},
    {"endef", s_coff_endef},
    {"ident", s_coff_ident},
    {"line", s_coff_line},
    {"ln", s_coff_ln},
    {"scl", s_coff_scl},
    {"sect", s_coff_section},
    {"sect.s", s_coff_section},
    {"section", s_coff_section},
    {"section.s", s_coff_section},
    {"size", s_coff_size},
    {"tag", s_coff_tag},
    {"type", s_coff_type},
    {"val", s_coff_val},
    {"version", s_ignore},
    {"loc", s_coff_loc},
    {"optim", s_ignore},
    {"weak", s_coff_weak},
    {"seh_proc", s_seh_proc},
    {"seh_endproc", s_seh_endproc},
    {"seh_pushreg", s_seh_pushreg},
    {"seh_savereg", s_seh_save, seh_save_register},
    {"seh_savexmm", s_seh_save, seh_save_xmm},
    {"seh_pushframe", s_seh_pushframe},
    {"seh_endprologue", s_seh_endprologue},
    {"seh_setframe", s_seh_setframe},
    {"seh_stackalloc", s_seh_stackalloc},
    {"seh_eh", s_seh_eh},
    {"seh_32", s_seh_32, seh_32bit_instructions},
    {"seh_no32", s_seh_32, seh_16bit_instructions},
    {"seh_handler", s_seh_handler},
    {"seh_code", s_seh_code},
    {"seh_handlerdata", s_seh_handlerdata},
};

}  // namespace

// The result is a view of the static array, so it stays valid for the whole run and the caller has
// nothing to free.
pseudo_op_table coff_directive_table() { return directives; }

// Registers the same array that coff_directive_table returns, so a directive added to it is known
// by both routes.
void coff_pop_insert() { pseudo_op_insert(directives); }

}  // namespace kel
