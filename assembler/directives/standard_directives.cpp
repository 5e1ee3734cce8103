// The target's table and the object format's come before this one, and override ".align", ".lcomm",
// ".file", ".appline" and ".comm".

#include "assembler/directives/standard_directives.h"

#include "assembler/debug_info_hooks.h"
#include "assembler/directives/alignment.h"
#include "assembler/directives/assignment.h"
#include "assembler/directives/bundles.h"
#include "assembler/directives/common_symbols.h"
#include "assembler/directives/conditionals.h"
#include "assembler/directives/control_directives.h"
#include "assembler/directives/float_data.h"
#include "assembler/directives/inclusion.h"
#include "assembler/directives/integer_data.h"
#include "assembler/directives/leb128_data.h"
#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/reloc_directive.h"
#include "assembler/directives/sections.h"
#include "assembler/directives/source_directives.h"
#include "assembler/directives/space.h"
#include "assembler/directives/symbol_names.h"
#include "assembler/listing_hooks.h"
#include "assembler/macro_hooks.h"

namespace kel {
namespace {

// Maps each directive name, written without its leading dot, to a handler and the number passed to
// it. Many names share a handler and differ only in that number: .long and .quad both run s_byte,
// with 4 and 8, and .string16 passes 16 plus the flag for a terminator. A change to a handler
// therefore reaches all its spellings. The number means something different to each handler, so an
// entry must use the constants its own handler expects. Entries without a number rely on the
// default of pseudo_op_entry, which has to select the handler's plain form, as for .space and
// .file. Rows are grouped by subject, not sorted.
constexpr pseudo_op_entry standard_directives[] = {
    // Integers; the argument is their size.
    {"byte", s_byte, 1},
    {"dc", s_byte, 2},
    {"dc.a", s_byte, address_sized},
    {"dc.b", s_byte, 1},
    {"dc.l", s_byte, 4},
    {"dc.w", s_byte, 2},
    {"hword", s_byte, 2},
    {"int", s_byte, 4},
    {"long", s_byte, 4},
    {"octa", s_byte, 16},
    {"quad", s_byte, 8},
    {"short", s_byte, 2},
    {"word", s_byte, 2},
    {"rva", s_rva, 4},
    {"sleb128", s_leb128, true},
    {"uleb128", s_leb128, false},
    {"reloc", s_reloc},

    // Floating-point numbers.
    {"dc.d", s_float, 'd'},
    {"dc.s", s_float, 'f'},
    {"dc.x", s_float, 'x'},
    {"double", s_float, 'd'},
    {"float", s_float, 'f'},
    {"single", s_float, 'f'},
    {"dcb.d", s_dcb_float, 'd'},
    {"dcb.s", s_dcb_float, 'f'},
    {"dcb.x", s_dcb_float, 'x'},

    // Strings.
    {"ascii", s_ascii, 8},
    {"asciz", s_ascii, 8 + string_terminated},
    {"string", s_ascii, 8 + string_terminated},
    {"string8", s_ascii, 8 + string_terminated},
    {"string16", s_ascii, 16 + string_terminated},
    {"string32", s_ascii, 32 + string_terminated},
    {"string64", s_ascii, 64 + string_terminated},

    // Space; the argument is the size of an element.
    {"dcb", s_space, 2},
    {"dcb.b", s_space, 1},
    {"dcb.l", s_space, 4},
    {"dcb.w", s_space, 2},
    {"ds", s_space, 2},
    {"ds.b", s_space, 1},
    {"ds.d", s_space, 8},
    {"ds.l", s_space, 4},
    {"ds.p", s_space, 12},
    {"ds.s", s_space, 4},
    {"ds.w", s_space, 2},
    {"ds.x", s_space, 12},
    {"space", s_space},
    {"skip", s_space},
    {"zero", s_space},
    {"fill", s_fill},
    {"nop", s_nop},
    {"nops", s_nops},

    // Alignment; the argument is minus the size of the fill pattern.
    {"align", s_p2align},
    {"p2align", s_p2align},
    {"p2alignw", s_p2align, -2},
    {"p2alignl", s_p2align, -4},
    {"balign", s_balign},
    {"balignw", s_balign, -2},
    {"balignl", s_balign, -4},
    {"bundle_align_mode", s_bundle_align_mode},
    {"bundle_lock", s_bundle_lock},
    {"bundle_unlock", s_bundle_unlock},

    // Sections and the location counter.
    {"text", s_text},
    {"data", s_data},
    {"offset", s_struct},
    {"struct", s_struct},
    {"org", s_org},
    {"linkonce", s_linkonce},

    // Symbols.
    {"equ", s_set, assign_volatile},
    {"equiv", s_set, assign_once},
    {"eqv", s_set, assign_forward},
    {"set", s_set, assign_volatile},
    {"lsym", s_lsym},
    {"global", s_globl},
    {"globl", s_globl},
    {"xdef", s_globl},
    {"comm", s_comm},
    {"xcom", s_comm},
    {"common", s_common},
    {"common.s", s_common, 1},
    {"lcomm", s_lcomm},
    {"weakref", s_weakref},

    // Conditionals.
    {"if", s_if, when_operand(expr_op::ne)},
    {"ifeq", s_if, when_operand(expr_op::eq)},
    {"ifge", s_if, when_operand(expr_op::ge)},
    {"ifgt", s_if, when_operand(expr_op::gt)},
    {"ifle", s_if, when_operand(expr_op::le)},
    {"iflt", s_if, when_operand(expr_op::lt)},
    {"ifne", s_if, when_operand(expr_op::ne)},
    {"ifb", s_ifb, when_true},
    {"ifnb", s_ifb, when_false},
    {"ifc", s_ifc, when_true},
    {"ifnc", s_ifc, when_false},
    {"ifdef", s_ifdef, when_true},
    {"ifndef", s_ifdef, when_false},
    {"ifnotdef", s_ifdef, when_false},
    {"ifeqs", s_ifeqs, when_true},
    {"ifnes", s_ifeqs, when_false},
    {"elseif", s_elseif, when_operand(expr_op::ne)},
    {"else", s_else},
    {"elsec", s_else},
    {"endc", s_endif},
    {"endif", s_endif},

    // Macros and repeat blocks.
    {"macro", s_macro},
    {"exitm", s_mexit},
    {"mexit", s_mexit},
    {"purgem", s_purgem},
    {"altmacro", s_altmacro, true},
    {"noaltmacro", s_altmacro, false},
    {"rep", s_rept},
    {"rept", s_rept},
    {"irp", s_irp, for_each_argument},
    {"irep", s_irp, for_each_argument},
    {"irpc", s_irp, for_each_character},
    {"irepc", s_irp, for_each_character},
    {"endm", s_endm, end_of_macro},
    {"endr", s_endm, end_of_repeat},

    // Other files, and the position in the source.
    {"include", s_include},
    {"incbin", s_incbin},
    {"appfile", s_file, from_preprocessor},
    {"file", s_file},
    {"appline", s_linefile, from_preprocessor},
    {"linefile", s_linefile},
    {"func", s_func, function_start},
    {"endfunc", s_func, function_end},

    // Stabs.
    {"stabd", s_stab, stab_at_dot},
    {"stabn", s_stab, stab_with_number},
    {"stabs", s_stab, stab_with_string},
    {"xstabs", s_xstab, stab_with_string},

    // The listing.
    {"list", listing_list, listing_on},
    {"nolist", listing_list, listing_off},
    {"eject", s_eject},
    {"page", s_eject},
    {"nopage", s_nopage},
    {"llen", s_psize, psize_width_only},
    {"plen", s_psize, psize_height_and_width},
    {"psize", s_psize, psize_height_and_width},
    {"sbttl", s_title, title_sub},
    {"title", s_title, title_main},
    {"ttl", s_title, title_main},

    // Messages and control.
    {"print", s_print},
    {"error", s_error, report_as_error},
    {"warning", s_error, report_as_warning},
    {"err", s_err},
    {"fail", s_fail},
    {"abort", s_abort},
    {"end", s_end},
    {"mri", s_mri},
    {".mri", s_mri},

    // Accepted, and ignored.
    {"debug", s_ignore},
    {"extern", s_ignore},
    {"format", s_ignore},
    {"lflags", s_ignore},
    {"name", s_ignore},
    {"noformat", s_ignore},
    {"spc", s_ignore},
    {"this_VIX_requires_the_ZEM_assembler", s_ignore},
    {"this_vix_requires_the_zem_assembler", s_ignore},
    {"xref", s_ignore},
};

}  // namespace

// The table is local to this source file, so other code reaches it through this function. It is a
// compile-time constant with static storage, so the call has no setup to wait for, and a view of
// the entries stays valid for the whole run.
pseudo_op_table standard_directive_table() { return standard_directives; }

}  // namespace kel
