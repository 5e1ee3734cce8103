// The directives of the x86 target. Its table is entered first, so its rows win over those of the
// object format and of the core.

#include "assembler/config/x86/encoding/load_hardening.h"
#include "assembler/config/x86/processor_selection.h"
#include "assembler/config/x86/relocations.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/config/x86/syntax/intel_words.h"
#include "assembler/debug/dwarf_lines.h"
#include "assembler/directives/alignment.h"
#include "assembler/directives/common_symbols.h"
#include "assembler/directives/control_directives.h"
#include "assembler/directives/directive_table.h"
#include "assembler/directives/float_data.h"
#include "assembler/directives/integer_data.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/expressions/plain_names.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/target_hooks.h"
#include "object-library/core/file.h"
#include "object-library/core/target.h"

namespace kel {
namespace x86 {
namespace {

// The arguments of the handlers.
constexpr int off = 0;
constexpr int on = 1;
constexpr int att = 0;
constexpr int intel = 1;
constexpr int code16 = static_cast<int>(code_mode::code16);
constexpr int code32 = static_cast<int>(code_mode::code32);
constexpr int check_sse = 0;
constexpr int check_operands = 1;
constexpr int align_by_size = 0;
constexpr int align_in_bytes = 2;
constexpr int word_size = 2;
constexpr int long_size = 4;

void s_code(int mode) { set_code_mode(static_cast<code_mode>(mode), false); }

void set_16bit_vix_code_flag(int mode) {
  s_code(mode);
  change_target().stack_is_32bit = true;
}

// Where symbols carry a leading character, none can be mistaken for a register.
bool parse_naked_choice(bool is_intel) {
  if (!is_statement_end_next()) {
    const std::string_view word = expr_get_symbol_name();
    if (word == "prefix" || word == "noprefix") return word == "noprefix";
    kel_error("bad argument to syntax directive.");
  }
  return is_intel && output_file->target->symbol_leading_char != 0;
}

void s_syntax(int syntax) {
  target_state& state = change_target();
  state.allow_naked_reg = parse_naked_choice(syntax == intel);
  require_end_of_statement();
  state.intel_syntax = syntax == intel;
  state.register_prefix = state.allow_naked_reg ? "" : "%";
  set_full_pointer_rank();
  identifier_chars.set('$', target.intel_syntax);
  identifier_chars.set('%', target.intel_syntax && target.allow_naked_reg);
}

void s_mnemonic(int syntax) { change_target().intel_mnemonic = syntax == intel; }
void s_index_reg(int allow) { change_target().allow_index_reg = allow == on; }

void s_check(int what) {
  const std::string_view kind = what == check_sse ? "sse" : "operand";
  if (is_statement_end_next()) {
    kel_error("missing argument for %s_check directive", kind);
    return;
  }
  target_state& state = change_target();
  check_level& level = what == check_sse ? state.sse_check : state.operand_check;
  const std::string_view word = expr_get_symbol_name();
  if (word == "none") {
    level = check_level::none;
  } else if (word == "warning") {
    level = check_level::warning;
  } else if (word == "error") {
    level = check_level::error;
  } else {
    kel_error("bad argument to %s_check directive.", kind);
  }
  require_end_of_statement();
}

void s_slong(int size) {
  const ScopedSetting sign = scoped_target_setting(
      &target_state::data_sign, in_64bit_code() ? field_sign::is_signed : target.data_sign);
  s_byte(size);
}

void s_secrel32(int) {
  do {
    expression value;
    const bool is_named = expr_take_plain_names(value);
    if (!is_named) expr_parse(0, value, expr_mode::normal);
    if (value.op == expr_op::symbol) value.op = section_relative_op;
    if (is_named) {
      emit_symbolic_value(value, long_size);
    } else {
      emit_expression(value, long_size);
    }
  } while (accept_comma());
  require_end_of_statement();
}

symbol* pe_lcomm_alignment(int parameter, symbol& sym, kel_value size) {
  skip_blank();
  return lcomm_alignment_callback(*input_position == ',' ? parameter : align_by_size, sym, size);
}

void s_pe_lcomm(int alignment_form) { common_symbol_worker(alignment_form, pe_lcomm_alignment); }

constexpr pseudo_op_entry directives[] = {
    {"align", s_balign},
    {"arch", s_arch},
    {"lcomm", s_pe_lcomm, align_in_bytes},
    {"ffloat", s_float, 'f'},
    {"dfloat", s_float, 'd'},
    {"tfloat", s_float, 'x'},
    {"value", s_byte, word_size},
    {"slong", s_slong, long_size},
    {"noopt", s_ignore},
    {"optim", s_ignore},
    {"code16vix", set_16bit_vix_code_flag, code16},
    {"code16", s_code, code16},
    {"code32", s_code, code32},
    {"intel_syntax", s_syntax, intel},
    {"att_syntax", s_syntax, att},
    {"intel_mnemonic", s_mnemonic, intel},
    {"att_mnemonic", s_mnemonic, att},
    {"allow_index_reg", s_index_reg, on},
    {"disallow_index_reg", s_index_reg, off},
    {"sse_check", s_check, check_sse},
    {"operand_check", s_check, check_operands},
    {"file", dwarf2_directive_file},
    {"loc", dwarf2_directive_loc},
    {"loc_mark_labels", dwarf2_directive_loc_mark_labels},
    {"secrel32", s_secrel32},
};

}  // namespace
}  // namespace x86

std::span<const pseudo_op_entry> i386_directive_table() { return x86::directives; }

void i386_data_directive_hook(size_t) {
  using namespace x86;
  if (last_insn.kind == item_kind::directive && last_insn.section == current_section) return;
  if (!section_is_code(current_section)) return;
  last_insn = {item_kind::directive, current_section, "constant directive", kel_where()};
  if (fences_branches()) warn_of_unfenced_data();
}

}  // namespace kel
