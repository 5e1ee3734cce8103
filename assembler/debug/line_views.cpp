// Where it is known whether the address advanced, a view is 0 or follows from the previous one.
// Where only relaxation can tell, it is the expression !(here > previous) * (previous view + 1),
// and an assertion about it is put off until addresses are final.

#include "assembler/debug/line_views.h"

#include "assembler/debug/dwarf_lines.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {

namespace {

struct asserted_advance {
  frag_position from;
  frag_position to;
};

struct {
  symbol* zero = nullptr;
  symbol* forced_reset = nullptr;
  std::vector<asserted_advance> deferred;
} views;

symbol& constant_view(symbol*& view) {
  if (view == nullptr) view = &temp_symbol_new(absolute_section, &zero_address_frag, 0);
  return *view;
}

// A certain gap restarts the count, so the rows that restart it for other reasons count as having
// one.
code_gap gap_before(const line_row_list& rows, size_t index) {
  if (index == 0 || is_forced_reset(rows[index].view())) return code_gap::certain;
  return gap_between(rows[index - 1].position(), rows[index].position());
}

bool has_defined_view(const line_row& row) {
  return row.view() != nullptr && S_IS_DEFINED(*row.view());
}

symbol& view_of(line_row& row) {
  if (row.view() == nullptr) row.set_view(temp_symbol_make());
  return *row.view();
}

// Folds the sum where it can, so that many rows at one address make no deep chain of symbols.
expression successor_of(symbol& view) {
  expression next = symbol_expression(view);
  const qiv::qiv_section* section = S_GET_SEGMENT(view);
  if ((section == expression_section || section == absolute_section) &&
      (symbol_is_constant(view) || symbol_is_equated(view))) {
    next = symbol_value_expression(view);
  }
  ++next.add_number;
  return next;
}

expression view_value(line_row_list& rows, size_t index, qiv::qiv_section* section) {
  const code_gap gap = gap_before(rows, index);
  if (gap == code_gap::certain) return constant_expression(0);
  const expression next = successor_of(view_of(rows[index - 1]));
  if (gap == code_gap::none) return next;

  symbol& here = label_at(section, rows[index].position());
  symbol& previous = label_at(section, rows[index - 1].position());
  symbol& advanced = expr_build_symbol(binary_expression(here, expr_op::gt, previous));
  symbol& stayed = expr_build_symbol({.add_symbol = &advanced, .op = expr_op::logical_not});
  return binary_expression(stayed, expr_op::multiply, expr_build_symbol(next));
}

void define_view(line_row_list& rows, size_t index, qiv::qiv_section* section) {
  expression value = view_value(rows, index, section);
  value.is_unsigned = true;
  symbol& view = view_of(rows[index]);
  symbol_set_value_expr(view, value);
  S_SET_SEGMENT(view, expression_section);
  symbol_set_frag(view, &zero_address_frag);
}

void check_view(const line_row_list& rows, size_t index) {
  symbol& view = *rows[index].view();
  if (!symbol_is_constant(view)) return;
  const bool asserts_zero = *symbol_add_number_ptr(view) == 0;
  const code_gap gap = gap_before(rows, index);
  if (gap == code_gap::undecided) {
    if (asserts_zero) {
      views.deferred.push_back({rows[index - 1].position(), rows[index].position()});
    }
  } else if (asserts_zero != (gap == code_gap::certain)) {
    kel_error("view number mismatch");
  }
}

}  // namespace

symbol& zero_view() { return constant_view(views.zero); }
symbol& forced_reset_view() { return constant_view(views.forced_reset); }

bool is_forced_reset(const symbol* view) { return view != nullptr && view == views.forced_reset; }

void set_or_check_view(line_row_list& rows, size_t last, qiv::qiv_section* section) {
  if (has_defined_view(rows[last])) return check_view(rows, last);

  size_t first = last;
  while (first > 1 && !has_defined_view(rows[first - 1]) &&
         gap_before(rows, first) != code_gap::certain) {
    --first;
  }
  for (size_t index = first; index <= last; ++index) define_view(rows, index, section);
}

void dwarf2dbg_final_check() {
  for (const asserted_advance& advance : views.deferred) {
    if (advance.to.address() <= advance.from.address()) return kel_error("view number mismatch");
  }
}

}  // namespace kel
