// The ".cfi_*" directives. Most are one instruction: they share `dot_cfi`, which finds the open
// entry and notes how far the code has advanced, and differ only in the operands that they read.

#include "assembler/debug/call_frame_records.h"
#include "assembler/debug/call_frames.h"
#include "assembler/debug_info_hooks.h"
#include "assembler/directives/directive_table.h"
#include "assembler/directives/integer_data.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/statement_end.h"
#include "assembler/directives/symbol_names.h"
#include "assembler/expressions/parser.h"
#include "assembler/symbols/labels.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

namespace kel {

namespace {

template <typename... Arguments>
void refuse(util::Format<Arguments...> format, const Arguments&... arguments) {
  kel_error(format, arguments...);
  skip_rest_of_statement();
}

// On false the error has been reported and the statement skipped, so the caller has only to
// return.
bool require_open_frame() {
  if (cfi_open_frame() != nullptr) return true;
  refuse("CFI instruction used without previous .cfi_startproc");
  return false;
}

// Operands.

uint32_t parse_register() {
  expression operand;
  tc_x86_cfi_register_number(operand);
  const bool is_number = operand.op == expr_op::constant || operand.op == expr_op::register_;
  // The sign test turns away numbers such as -1, which would otherwise become a huge register
  // number.
  if (is_number && as_signed(operand.add_number) >= 0) return operand.add_number;
  kel_error("bad register expression");
  // Register 0 lets the caller go on, so the instruction is still recorded after the error.
  return 0;
}

void parse_separator() {
  // Nothing is skipped here: the next operand is read from where the comma should have been.
  if (!accept_comma()) kel_error("missing separator");
}

uint32_t parse_register_and_separator() {
  const uint32_t reg = parse_register();
  parse_separator();
  return reg;
}

// Steps over the next name only if it is this one.
bool accept_word(std::string_view word) {
  skip_blank();
  // A quoted name counts too, since a symbol name may be written in quotes.
  if (!is_name_start(*input_position) && *input_position != '"') return false;
  char* const start = input_position;
  if (expr_get_symbol_name() == word) return true;
  // Reading the name moved the input. It is put back so that the caller's check for the end of the
  // statement meets the unknown word.
  input_position = start;
  return false;
}

// Absolute or relative to the field, and of a fixed size.
bool is_supported_encoding(kel_value encoding) {
  // The size bits leave out the sign. 0x1b, pc-relative and four bytes signed, has the size of
  // udata4 and passes; 0x2b fails because its base, 0x20, is above pcrel (0x10). The omit value
  // 0xff fails as well, so a caller that allows it must test for it first.
  const kel_value size = encoding & qiv::dwarf_pointer_size_mask;
  // Callers narrow the encoding to one byte afterwards. Without this limit 0x11b would pass as
  // 0x1b.
  return encoding <= UINT8_MAX &&
         (encoding & qiv::dwarf_pointer_base_mask) <= qiv::DW_EH_PE_pcrel &&
         size != qiv::DW_EH_PE_uleb128 && size <= qiv::DW_EH_PE_udata8;
}

// The result is not present if the operand cannot be stored in that encoding.
encoded_pointer parse_pointer(uint8_t encoding) {
  const expression value = parse_expression();
  // A pc-relative pointer is written as a symbol minus the place of the field, so a plain constant
  // has nothing to subtract from and is refused.
  const bool fits =
      value.op == expr_op::symbol || (value.op == expr_op::constant && !is_pc_relative(encoding));
  return fits ? encoded_pointer{encoding, value} : encoded_pointer{};
}

// The instructions.

template <void (*parse_and_add)()>
void dot_cfi(int) {
  // This has to come first, because the advance and the readers use the open entry without a check
  // of their own.
  if (!require_open_frame()) return;
  // The advance goes in before the instruction, which then takes effect from the current address.
  // Several directives at one address share a single advance.
  cfi_add_CFA_advance_loc();
  parse_and_add();
  require_end_of_statement();
}

template <void (*add)(uint32_t)>
void with_register() {
  add(parse_register());
}

template <void (*add)(uint32_t)>
void with_each_register() {
  // Each register becomes an instruction of its own: ".cfi_restore 3, 6" records two.
  do {
    add(parse_register());
  } while (accept_comma());
}

template <void (*add)(uint32_t, kel_signed)>
void with_register_and_offset() {
  // The register is read in a statement of its own, since C++ does not fix the order in which
  // arguments are evaluated.
  const uint32_t reg = parse_register_and_separator();
  add(reg, as_signed(parse_absolute_value()));
}

void add_rel_offset(uint32_t reg, kel_signed offset) {
  // The operand counts from the CFA register's present value, the record from the CFA. With a CFA
  // offset of 16, ".cfi_rel_offset 6, 0" records 0 - 16 = -16, the same as ".cfi_offset 6, -16".
  cfi_add_CFA_offset(reg, as_signed(static_cast<kel_value>(offset) - cfi_open_frame()->cfa_offset));
}

void def_cfa_offset() { cfi_add_CFA_def_cfa_offset(as_signed(parse_absolute_value())); }

void adjust_cfa_offset() {
  // The sum is recorded as a new absolute offset: 8 adjusted by 8 gives 16. The addition is
  // unsigned and wraps, so a negative adjustment such as -8 works too.
  cfi_add_CFA_def_cfa_offset(as_signed(cfi_open_frame()->cfa_offset + parse_absolute_value()));
}

void register_in_register() {
  const uint32_t reg = parse_register_and_separator();
  cfi_add_CFA_register(reg, parse_register());
}

// Changes the entry and adds no instruction. The flag is part of the CIE key, so signal frames do
// not share a CIE with ordinary ones.
void signal_frame() { cfi_open_frame()->fde.is_signal_frame = true; }

void escape() {
  do {
    expression byte;
    parse_expression_keep_symbols(byte);

    // The digits of a big number would be gone by the time that it is written.
    if (byte.op == expr_op::big) {
      report_invalid_big(byte);
      // A zero takes its place, which keeps the number of escaped bytes as written.
      byte = constant_expression(0);
    }
    cfi_add_escape(byte);
  } while (accept_comma());
}

void val_encoded_addr() {
  const uint32_t reg = parse_register_and_separator();
  kel_value encoding = parse_absolute_value();
  if (!is_supported_encoding(encoding)) {
    kel_error("invalid or unsupported encoding in .cfi_val_encoded_addr");
    // With this value the pointer read below counts as not present. The third operand is still
    // consumed, but the function then refuses and records nothing.
    encoding = qiv::DW_EH_PE_omit;
  }
  parse_separator();
  const encoded_pointer address = parse_pointer(static_cast<uint8_t>(encoding));
  if (!address.present()) return refuse("wrong third argument to .cfi_val_encoded_addr");
  cfi_add_val_encoded_addr(reg, address);
}

// The label is defined only when the frame is written; a name taken already is reported here,
// where the line is known.
void label() {
  const std::optional<std::string_view> name = read_symbol_name();
  if (!name) return;
  // A name that is known but not yet defined, as after a forward reference, is accepted.
  if (const symbol* known = symbol_find_name(*name); known != nullptr && S_IS_DEFINED(*known)) {
    return report_already_defined(*name);
  }
  cfi_add_label_insn(*name);
}

// The directives about an entry as a whole.

void dot_cfi_startproc(int) {
  if (cfi_open_frame() != nullptr) {
    return refuse("previous CFI entry not closed (missing .cfi_endproc)");
  }
  cfi_fde_open();
  // Acts on the open entry, so it has to follow `cfi_fde_open`.
  cfi_fde_take_sections();
  const bool is_simple = accept_word("simple");
  require_end_of_statement();
  // The target's hook runs with the entry already open. After "simple" it is not called, and the
  // CFA offset stays 0 until a directive sets it.
  if (!is_simple) tc_x86_frame_initial_instructions();
}

void dot_cfi_endproc(int) {
  if (cfi_open_frame() == nullptr) {
    return refuse(".cfi_endproc without corresponding .cfi_startproc");
  }
  // The entry ends at the current position, so the directive belongs right behind the function's
  // last byte.
  cfi_fde_close();
  require_end_of_statement();
}

// Steps over a comma only if a name follows it.
bool accept_comma_before_name() {
  char* const start = input_position;
  if (accept_comma() && (is_name_start(*input_position) || *input_position == '"')) return true;
  // In ".eh_frame, 5" the comma is given back, and the check for the end of the statement sees it.
  input_position = start;
  return false;
}

void dot_cfi_sections(int) {
  // Starts empty, and a list without names is accepted: it adds no section for later entries.
  // Names read before an unknown word still count.
  frame_sections choice;
  do {
    if (accept_word(".eh_frame")) {
      choice |= EH_FRAME;
    } else if (accept_word(".debug_frame")) {
      choice |= DEBUG_FRAME;
    } else {
      break;
    }
  } while (accept_comma_before_name());
  require_end_of_statement();
  cfi_choose_sections(choice);
}

// What differs between the personality and the LSDA: the field of the FDE to fill and the texts of
// the three errors.
struct pointer_directive {
  encoded_pointer cfi_fde::*field;
  util::FormatText bad_encoding;
  util::FormatText no_pointer;
  util::FormatText bad_pointer;
};

// ENCODING[, POINTER]
void parse_entry_pointer(const pointer_directive& directive) {
  // No advance is recorded here, because the pointer holds for the entry as a whole and not from
  // an address on.
  if (!require_open_frame()) return;
  encoded_pointer& pointer = cfi_open_frame()->fde.*directive.field;
  const kel_value encoding = parse_absolute_value();
  // Tested before `is_supported_encoding`, which would refuse it. It takes no second operand and
  // clears a pointer that was set earlier.
  if (encoding == qiv::DW_EH_PE_omit) {
    pointer = {};
  } else {
    if (!is_supported_encoding(encoding)) return refuse(directive.bad_encoding);
    if (!accept_char(',')) return refuse(directive.no_pointer);
    // Stored before it is checked, so a bad pointer leaves the field empty, whereas a bad encoding
    // leaves the earlier value in place.
    pointer = parse_pointer(static_cast<uint8_t>(encoding));
    if (!pointer.present()) return refuse(directive.bad_pointer);
  }
  require_end_of_statement();
}

void dot_cfi_personality(int) {
  parse_entry_pointer({&cfi_fde::personality, "invalid or unsupported encoding in .cfi_personality",
                       ".cfi_personality requires encoding and symbol arguments",
                       "wrong second argument to .cfi_personality"});
}

void dot_cfi_lsda(int) {
  parse_entry_pointer({&cfi_fde::lsda, "invalid or unsupported encoding in .cfi_lsda",
                       ".cfi_lsda requires encoding and symbol arguments",
                       "wrong second argument to .cfi_lsda"});
}

// These belong to a compact format that only other targets have.
void dot_cfi_fde_data(int) { refuse(".cfi_fde_data is not supported for this target"); }
void dot_cfi_personality_id(int) { refuse(".cfi_personality_id is not supported for this target"); }
void dot_cfi_inline_lsda(int) { refuse(".cfi_inline_lsda is not supported for this target"); }

constexpr directive_handler dot_cfi_escape = dot_cfi<escape>;
constexpr directive_handler dot_cfi_val_encoded_addr = dot_cfi<val_encoded_addr>;
constexpr directive_handler dot_cfi_label = dot_cfi<label>;

// The names stand without their leading dot. "cfi_window_save" and "cfi_negate_ra_state" share one
// recorder because both stand for the same opcode number, 0x2d, on different architectures.
constexpr pseudo_op_entry directives[] = {
    {"cfi_sections", dot_cfi_sections},
    {"cfi_startproc", dot_cfi_startproc},
    {"cfi_endproc", dot_cfi_endproc},
    {"cfi_fde_data", dot_cfi_fde_data},
    {"cfi_def_cfa", dot_cfi<with_register_and_offset<cfi_add_CFA_def_cfa>>},
    {"cfi_def_cfa_register", dot_cfi<with_register<cfi_add_CFA_def_cfa_register>>},
    {"cfi_def_cfa_offset", dot_cfi<def_cfa_offset>},
    {"cfi_adjust_cfa_offset", dot_cfi<adjust_cfa_offset>},
    {"cfi_offset", dot_cfi<with_register_and_offset<cfi_add_CFA_offset>>},
    {"cfi_rel_offset", dot_cfi<with_register_and_offset<add_rel_offset>>},
    {"cfi_register", dot_cfi<register_in_register>},
    {"cfi_return_column", dot_cfi<with_register<cfi_fde_set_return_column>>},
    {"cfi_restore", dot_cfi<with_each_register<cfi_add_CFA_restore>>},
    {"cfi_undefined", dot_cfi<with_each_register<cfi_add_CFA_undefined>>},
    {"cfi_same_value", dot_cfi<with_register<cfi_add_CFA_same_value>>},
    {"cfi_remember_state", dot_cfi<cfi_add_CFA_remember_state>},
    {"cfi_restore_state", dot_cfi<cfi_add_CFA_restore_state>},
    {"cfi_window_save", dot_cfi<cfi_add_CFA_window_save>},
    {"cfi_negate_ra_state", dot_cfi<cfi_add_CFA_window_save>},
    {"cfi_escape", dot_cfi_escape},
    {"cfi_signal_frame", dot_cfi<signal_frame>},
    {"cfi_personality", dot_cfi_personality},
    {"cfi_personality_id", dot_cfi_personality_id},
    {"cfi_lsda", dot_cfi_lsda},
    {"cfi_val_encoded_addr", dot_cfi_val_encoded_addr},
    {"cfi_inline_lsda", dot_cfi_inline_lsda},
    {"cfi_label", dot_cfi_label},
    {"cfi_val_offset", dot_cfi<with_register_and_offset<cfi_add_CFA_val_offset>>},
};

}  // namespace

// The table is a constant with static storage, so the span stays valid for the whole run.
std::span<const pseudo_op_entry> cfi_directive_table() { return directives; }

}  // namespace kel
