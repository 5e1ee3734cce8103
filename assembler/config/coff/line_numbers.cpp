/*
 * Records which code position each source line number stands for and turns the records into one
 * table per function. Numbers collect in a pending list, which coff_add_line_symbol files under
 * the current function when the next one begins. coff_attach_line_table reads only filed lists, so
 * the last function's lines reach its table only after a further call of coff_add_line_symbol, for
 * which null will do.
 */
#include "assembler/config/coff/line_numbers.h"

#include <map>
#include <vector>

#include "assembler/config/coff/definition_blocks.h"
#include "assembler/config/coff/native_symbols.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/statement_end.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/frag_position.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/input_stack.h"
#include "assembler/listing_hooks.h"
#include "assembler/notes.h"

namespace kel {
namespace {

struct line_number {
  frag_position position;
  uint32_t line;
};

struct line_state {
  symbol* coff_line_function = nullptr;
  std::vector<line_number> coff_pending_lines;
  std::map<const symbol*, std::vector<line_number>> lines_by_function;
  uint32_t base = 0;
  // Grows by one for each number and by one more for each list that is filed.
  uint32_t entry_count = 0;
};
line_state state;

void add_lineno(frag_position position, kel_value line) {
  kel_check(state.coff_line_function != nullptr);
  // Zero has a meaning of its own in a COFF line table, where it marks the entry that opens a
  // function, so it can't be stored as a line.
  if (as_signed(line) < 1) {
    kel_warn("Line numbers must be positive integers\n");
    line = 1;
  }
  state.coff_pending_lines.push_back({position, line});
  ++state.entry_count;
}

// Outside a function the number is that of the next line of the source.
void set_line(kel_value line, bool in_function) {
  if (in_function && state.coff_line_function != nullptr) {
    add_lineno({current_frag, frag_current_offset()}, line);
  } else {
    // ".ln 20" sets 19 here, so that the line after the directive counts as 20.
    new_logical_line(nullptr, as_signed(line - 1));
  }
}

}  // namespace

void s_coff_ln(int form) {
  const bool is_relative = form != line_of_preprocessor;
  if (is_relative && coff_block_is_open()) {
    kel_warn(".ln pseudo-op inside .def/.endef: ignored.");
    skip_rest_of_statement();
    return;
  }
  const kel_value line = parse_absolute_value();
  set_line(line, is_relative);
  listing_high_level_line(is_relative ? line + state.base - 1 : line);
  require_end_of_statement();
}

void s_coff_loc(int) {
  if (current_section != text_section) {
    kel_warn(".loc outside of .text");
  } else if (coff_block_is_open()) {
    kel_warn(".loc pseudo-op inside .def/.endef: ignored.");
  } else {
    parse_absolute_value();  // the file's number
    const kel_value line = parse_absolute_value();
    listing_high_level_line(line + state.base - 1);
    require_end_of_statement();
    set_line(line, true);
  }
  skip_rest_of_statement();
}

uint32_t coff_line_base() { return state.base; }

void coff_set_line_base(uint32_t line) {
  state.base = line;
  listing_high_level_line(line);
}

void coff_add_line_symbol(symbol* function) {
  // Three pending lines have already counted as 3, and the entry that opens the function's table
  // makes it 4. A function without lines adds nothing. A list that isn't empty has a function to
  // go to, as add_lineno insists on one.
  if (!state.coff_pending_lines.empty()) {
    state.lines_by_function[state.coff_line_function] = std::exchange(state.coff_pending_lines, {});
    ++state.entry_count;
  }
  state.coff_line_function = function;
}

void coff_attach_line_table(symbol& function) {
  const auto found = state.lines_by_function.find(&function);
  if (found == state.lines_by_function.end()) return;

  // The first entry is the library's to fill, and an empty one ends the table.
  qiv::qiv_line_entry* entry =
      notes_new_array<qiv::qiv_line_entry>(found->second.size() + 2).data();
  // Three numbers take five entries: 0 is left to the library, 1 to 3 are filled below, and 4
  // stays empty as the end.
  coff_symbol_of(function).line_entries = entry;
  for (const line_number& number : found->second) {
    *++entry = {.line = number.line, .where = number.position.address()};
  }
}

uint32_t coff_text_line_count() { return state.entry_count; }

}  // namespace kel
