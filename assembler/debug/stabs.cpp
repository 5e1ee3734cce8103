// Every entry is written in two halves: `begin_entry` enters the stab section and emits all but the
// value, which the caller adds there. The assembler's own entries are handed over as fields and
// never as text, so a name may hold any character.

#include "assembler/debug/stabs.h"

#include <optional>
#include <string>

#include "assembler/debug/debug_data.h"
#include "assembler/debug/file_table.h"
#include "assembler/debug_info_hooks.h"
#include "assembler/directives/integer_data.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/format_hooks.h"
#include "assembler/listing_hooks.h"
#include "assembler/notes.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol_table.h"
#include "object-library/debug/stab_constants.h"
#include "utility-library/file_names.h"

namespace kel {

namespace {

constexpr size_t stab_value_size = qiv::stab_entry_size - qiv::stab_value_offset;

struct stab_section_names {
  std::string_view entries;
  std::string_view strings;
};

constexpr stab_section_names standard_sections{".stab", ".stabstr"};

struct stab_fields {
  std::string_view text = {};
  kel_value type = 0;
  kel_value other = 0;
  kel_value description = 0;
};

struct {
  qiv::qiv_section* last_section = nullptr;

  // For the assembler's own entries.
  std::optional<std::string> last_file_written;
  source_position last_line;
  bool void_type_written = false;
  symbol* function_start = nullptr;  // null outside a function
} state;

void check_description(int kind, kel_value description) {
  if (as_signed(description) > UINT16_MAX || as_signed(description) < INT16_MIN) {
    kel_warn(".stab%c: description field '%x' too big, try a different debug format", kind,
             description);
  }
}

void enter_stab_section(std::string_view name) {
  if (state.last_section == nullptr || state.last_section->name != name) {
    state.last_section = subseg_get_section(name);
  }
  qiv::qiv_section* section = state.last_section;
  subseg_select(section, 0);

  section_info& info = *section_info_of(section);
  if (info.is_stab_section) return;
  section->flags = debug_section_flags | qiv::QIV_SECTION_RELOC;
  coff_init_stab_section(section);
  info.is_stab_section = true;
}

void begin_entry(const stab_fields& fields, stab_section_names sections) {
  if (fields.type == qiv::N_SO || fields.type == qiv::N_SOL) listing_high_level_file(fields.text);
  if (fields.type == qiv::N_SLINE) listing_high_level_line(fields.description);

  enter_stab_section(sections.entries);
  emit_number(stab_string_offset(fields.text, sections.strings), qiv::stab_type_offset);
  emit_number(fields.type, 1);
  emit_number(fields.other, 1);
  emit_number(fields.description, 2);
}

// The directives.

bool require_comma(int kind) {
  if (accept_comma()) return true;
  kel_warn(".stab%c: missing comma", kind);
  return false;
}

// TYPE, OTHER, DESCRIPTION, and the commas that tie them to a string and a value.
bool parse_numbers(int kind, stab_fields& fields) {
  if (kind == stab_with_string && !require_comma(kind)) return false;
  fields.type = parse_absolute_value();
  if (!require_comma(kind)) return false;
  fields.other = parse_absolute_value();
  if (!require_comma(kind)) return false;
  fields.description = parse_absolute_value();
  check_description(kind, fields.description);
  return kind == stab_at_dot || require_comma(kind);
}

// Reads a string that need not stay among the notes.
std::optional<std::string> read_passing_string() {
  char* const mark = util::object_stack_base(notes_stack);
  const std::optional<std::string_view> noted = copy_nul_free_string();
  if (!noted) return std::nullopt;
  std::string text{*noted};
  if (noted->data() == mark) util::object_stack_free(notes_stack, mark);
  return text;
}

void stab_directive_common(int kind, stab_section_names sections) {
  const std::optional<std::string> text =
      kind == stab_with_string ? read_passing_string() : std::string{};
  if (!text) {
    kel_warn(".stab%c: missing string", kind);
    return skip_rest_of_statement();
  }
  stab_fields fields{.text = *text};
  if (!parse_numbers(kind, fields)) return skip_rest_of_statement();

  symbol* here = kind == stab_at_dot ? &temp_label_here() : nullptr;
  const SavedSubsection saved;
  begin_entry(fields, sections);
  emit_expression(here != nullptr ? symbol_expression(*here) : parse_expression(), stab_value_size);
  require_end_of_statement();
}

// The assembler's own entries.

void write_entry(const stab_fields& fields, const expression& value) {
  check_description(fields.text.empty() ? stab_with_number : stab_with_string, fields.description);
  const SavedSubsection saved;
  begin_entry(fields, standard_sections);
  emit_expression(value, stab_value_size);
}

expression distance_from(symbol& start) {
  return binary_expression(temp_label_here(), expr_op::subtract, start);
}

void stab_emit_file_name(qiv::stab_type type, std::string_view file) {
  if (state.last_file_written && util::file_name_equal(*state.last_file_written, file)) return;
  write_entry({.text = file, .type = type}, symbol_expression(temp_label_here()));
  state.last_file_written = file;
}

symbol& start_symbol(std::string_view label) {
  symbol& start = symbol_find_or_create(label);
  symbol_mark_used(start);
  return start;
}

}  // namespace

void s_stab(int kind) { stab_directive_common(kind, standard_sections); }

// .xstabs "SECTION", and then the operands of ".stabs"
void s_xstab(int kind) {
  const std::optional<std::string> section = read_passing_string();
  if (!section) return skip_rest_of_statement();
  if (!accept_comma()) {
    kel_error("comma missing in .xstabs");
    return skip_rest_of_statement();
  }
  stab_directive_common(kind, {*section, *section + "str"});
}

kel_value stab_string_offset(std::string_view text, std::string_view string_section_name) {
  const SavedSubsection saved;
  qiv::qiv_section* section = subseg_open(string_section_name, 0);
  kel_value& size = section_info_of(section)->stab_string_size;
  if (size == 0) {
    section->flags = debug_section_flags;
    emit_c_string("");
    size = 1;
  }
  if (text.empty()) return 0;
  emit_c_string(text);
  return std::exchange(size, size + static_cast<kel_value>(text.size()) + 1);
}

void stab_start_file() {
  if (settings.stabs_extended) stab_emit_file_name(qiv::N_SO, mapped_current_directory() + "/");
  stab_emit_file_name(qiv::N_SO, kel_where().file);
}

void stab_emit_line() {
  const source_position where = kel_where();
  const source_position last = std::exchange(state.last_line, where);
  if (last.file != nullptr && last.line == where.line &&
      util::file_name_equal(last.file, where.file)) {
    return;
  }
  stab_emit_file_name(qiv::N_SOL, where.file);
  write_entry({.type = qiv::N_SLINE, .description = where.line},
              state.function_start != nullptr ? distance_from(*state.function_start)
                                              : symbol_expression(temp_label_here()));
}

// Every function is declared to return type 1, which is defined as void.
void stab_begin_function(std::string_view name, std::string_view start_label) {
  if (!std::exchange(state.void_type_written, true)) {
    write_entry({.text = "void:t1=1", .type = qiv::N_LSYM}, constant_expression(0));
  }
  state.function_start = &start_symbol(start_label);
  const std::string text = util::format("%s:F1", name);
  write_entry({.text = text, .type = qiv::N_FUN, .description = kel_where().line + 1},
              symbol_expression(*state.function_start));
}

void stab_end_function(std::string_view, std::string_view start_label) {
  write_entry({.type = qiv::N_FUN}, distance_from(start_symbol(start_label)));
  state.function_start = nullptr;
}

}  // namespace kel
