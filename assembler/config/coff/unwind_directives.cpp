/*
 * Collects what the ".seh_" directives say about one procedure at a time, and writes it out as a
 * table entry when the procedure ends. s_seh_proc opens the record in `state`, the handler and
 * end-of-prologue directives fill it in, and seh_close_proc empties it and emits the entry.
 * Directives that need an open block go through the seh_check_ functions, which report the error
 * and skip the statement, so a handler only has to return when one fails. At the end of the input,
 * seh_end_of_file_check reports a block that is still open.
 */
#include "assembler/config/coff/unwind_directives.h"

#include <algorithm>
#include <optional>
#include <set>

#include "assembler/directives/integer_data.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/symbols/symbol_table.h"
#include "object-library/core/architecture.h"

namespace kel {
namespace {

using qiv::qiv_section;

enum class seh_kind { none, function_table, packed, x64 };

// A new block starts from these defaults, so a procedure without a handler gets zeros in both
// handler words.
struct seh_proc_context {
  qiv_section* code_section = nullptr;
  symbol* start_label = nullptr;
  symbol* prologue_end_label = nullptr;
  // Both handler words stay expressions until the entry is emitted, since a handler may be a
  // symbol and not a number.
  expression handler = constant_expression(0);
  expression handler_data = constant_expression(0);
  bool eh_mark = false;  // of the packed format, where it takes the place of a handler
};

struct unwind_state {
  // Empty outside a block. There is room for one record only, so procedures can't nest.
  std::optional<seh_proc_context> seh_current;
  // The sections whose flags have been set already, so that this is done once for each.
  std::set<const qiv_section*> unwind_sections;
};
unwind_state state;

// The library knows none of the processors that have the packed format.
seh_kind seh_target_kind() {
  if (output_file == nullptr || qiv::qiv_get_arch(*output_file) != qiv::qiv_architecture::i386) {
    return seh_kind::none;
  }
  const bool is_x64 = (qiv::qiv_get_mach(*output_file) & qiv::qiv_mach_x86_64) != 0;
  return is_x64 ? seh_kind::x64 : seh_kind::function_table;
}

// Each of these checks skips the statement when it fails.

bool seh_check_open(std::string_view directive) {
  if (state.seh_current) return true;
  kel_error("%s used outside of .seh_proc block", directive);
  skip_rest_of_statement();
  return false;
}

// Needs an open block, because it reads the record unchecked; callers run seh_check_open first.
bool seh_check_segment(std::string_view directive) {
  const qiv_section* expected = state.seh_current->code_section;
  if (current_section == expected) return true;
  kel_error("%s used in segment '%s' instead of expected '%s'", directive, current_section->name,
            expected->name);
  skip_rest_of_statement();
  return false;
}

bool seh_check_kind(std::string_view directive, seh_kind kind) {
  // The target is compared first, so a directive of another format gets only the warning, even
  // outside a block.
  if (seh_target_kind() == kind) return seh_check_open(directive);
  kel_warn("%s ignored for this target", directive);
  skip_rest_of_statement();
  return false;
}

// The output is always for the i386.
void ignore_directive(std::string_view directive, seh_kind kind) {
  kel_check(!seh_check_kind(directive, kind));
}

// Without a comma the statement is over.
bool seh_skip_comma(bool required) {
  if (accept_comma()) return true;
  if (required) {
    kel_error("missing separator");
    skip_rest_of_statement();
  }
  require_end_of_statement();
  return false;
}

// ".text$name" and ".text.name" have their own, so that the linker keeps or drops both together.
qiv_section* seh_unwind_section(const qiv_section& code_section, std::string_view base_name) {
  const std::string_view name = code_section.name;
  // The suffix starts at the first '$' or at the first '.' after the leading one, whichever comes
  // earlier. For ".text$foo" that is 5, which gives ".pdata$foo"; for plain ".text" neither is
  // found, the size 5 wins, and the suffix is empty.
  const size_t suffix = std::min({name.find('$'), name.find('.', 1), name.size()});
  qiv_section* section = subseg_get_section(util::format("%s%s", base_name, name.substr(suffix)));
  if (state.unwind_sections.insert(section).second) {
    // The link-once bits are copied from the code section, so that duplicates of both are treated
    // alike by the linker.
    const auto link_once = qiv::QIV_SECTION_LINK_ONCE | qiv::QIV_SECTION_LINK_DUPLICATES;
    qiv::qiv_set_section_flags(*section, (code_section.flags & link_once) | qiv::QIV_SECTION_ALLOC |
                                             qiv::QIV_SECTION_LOAD | qiv::QIV_SECTION_READONLY |
                                             qiv::QIV_SECTION_DATA);
  }
  return section;
}

// Needs an open block. The record is taken out of `state` first, so the block counts as closed
// from here on.
void seh_close_proc() {
  const seh_proc_context proc = *std::exchange(state.seh_current, std::nullopt);
  symbol& start = *proc.start_label;
  // This label marks the current place as the procedure's end, so it must be made before the
  // switch to the ".pdata" section below.
  symbol& end_label = temp_label_here();
  // Without a .seh_endprologue the prologue counts as empty, and the last word repeats the start
  // address.
  symbol& body = proc.prologue_end_label != nullptr ? *proc.prologue_end_label : start;
  const expression entry[] = {symbol_expression(start), symbol_expression(end_label), proc.handler,
                              proc.handler_data, symbol_expression(body)};

  const SavedSubsection saved;
  subseg_select(seh_unwind_section(*proc.code_section, ".pdata"), 0);
  // Five words of 4 bytes make an entry of 20 bytes, in the order start, end, handler, handler
  // data, end of prologue.
  for (const expression& word : entry) emit_expression(word, sizeof(uint32_t));
}

// A leading '@' introduces a constant instead of an expression: "@0" and "@null", in any case,
// give 0, and "@1" gives 1. Any other such name is an error and counts as 0.
expression read_handler() {
  if (*input_position != '@') return parse_expression();
  const std::string_view name = expr_get_symbol_name();
  if (name == "@1") return constant_expression(1);
  if (name != "@0" && !util::equal_ignoring_case(name, "@null")) {
    kel_error("unknown constant value '%s' for handler", name);
  }
  return constant_expression(0);
}

}  // namespace

void s_seh_proc(int) {
  if (state.seh_current) {
    kel_error("previous SEH entry not closed (missing .seh_endproc)");
    // The old entry is ended here, at the start of the new procedure, so that the new block can
    // open.
    seh_close_proc();
  }
  if (is_statement_end_next()) {
    kel_error(".seh_proc requires function label name");
    return;
  }
  expr_get_symbol_name();  // the entry has the procedure's address, and no use for its name
  state.seh_current = {.code_section = current_section, .start_label = &temp_label_here()};
  require_end_of_statement();
}

void s_seh_endproc(int) {
  require_end_of_statement();
  if (!state.seh_current) {
    kel_error(".seh_endproc used without .seh_proc");
    return;
  }
  // The result is not needed: even in the wrong section the block is closed, or the next .seh_proc
  // would report it again.
  seh_check_segment(".seh_endproc");
  seh_close_proc();
}

void s_seh_endprologue(int) {
  if (!seh_check_open(".seh_endprologue") || !seh_check_segment(".seh_endprologue")) return;
  require_end_of_statement();
  if (state.seh_current->prologue_end_label != nullptr) {
    kel_warn("duplicate .seh_endprologue in .seh_proc block");
  } else {
    // Only the first .seh_endprologue counts; a later one leaves this label as it is.
    state.seh_current->prologue_end_label = &temp_label_here();
  }
}

void s_seh_handler(int) {
  if (!seh_check_open(".seh_handler")) return;
  if (is_statement_end_next()) {
    kel_error(".seh_handler requires a handler");
    return;
  }
  seh_proc_context& proc = *state.seh_current;
  proc.handler = read_handler();
  // Clears the data of an earlier .seh_handler in the same block, in case this one gives none.
  proc.handler_data = constant_expression(0);
  if (!seh_skip_comma(false)) return;
  proc.handler_data = parse_expression();
  require_end_of_statement();
  if (proc.eh_mark) kel_warn(".seh_handler after .seh_eh is ignored");
}

void s_seh_code(int) {
  if (!seh_check_open(".seh_code")) return;
  subseg_select(state.seh_current->code_section, 0);
  require_end_of_statement();
}

void s_seh_pushreg(int) { ignore_directive(".seh_pushreg", seh_kind::x64); }
void s_seh_pushframe(int) { ignore_directive(".seh_pushframe", seh_kind::x64); }
void s_seh_setframe(int) { ignore_directive(".seh_setframe", seh_kind::x64); }
void s_seh_stackalloc(int) { ignore_directive(".seh_stackalloc", seh_kind::x64); }
void s_seh_handlerdata(int) { ignore_directive(".seh_handlerdata", seh_kind::x64); }

void s_seh_eh(int) {
  if (!seh_check_kind(".seh_eh", seh_kind::packed)) return;
  state.seh_current->eh_mark = true;
  require_end_of_statement();
}

void s_seh_save(int what) {
  ignore_directive(what == seh_save_register ? ".seh_savereg" : ".seh_savexmm", seh_kind::x64);
}

void s_seh_32(int instructions) {
  ignore_directive(instructions == seh_32bit_instructions ? ".seh_32" : ".seh_no32",
                   seh_kind::packed);
}

// Only reports the open block; it is not closed, so no entry is written for it.
void seh_end_of_file_check() {
  if (state.seh_current) kel_error("open SEH entry at end of file (missing .seh_endproc)");
}

}  // namespace kel
