#include "assembler/directives/assignment.h"

#include <algorithm>
#include <optional>

#include "assembler/directives/sections.h"
#include "assembler/directives/statement_end.h"
#include "assembler/directives/symbol_names.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/insertion.h"
#include "assembler/fragments/subsection.h"
#include "assembler/listing_hooks.h"
#include "assembler/notes.h"
#include "assembler/settings.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/labels.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

// The listing finds a symbol's line through its frag, so an assigned symbol gets one of its own.
void attach_listing_frag(symbol& sym) {
  frag& private_frag = *notes_new<frag>();
  private_frag.listing = current_listing_line;
  private_frag.sym = &sym;
  symbol_set_frag(sym, &private_frag);
}

// A frag of a chain gets its symbol only together with its kind.
bool is_listing_frag(const frag& fragment) {
  return fragment.kind == frag_kind::none && fragment.sym != nullptr;
}

void symbol_move_to_zero_frag(symbol& sym) {
  if (!is_listing_frag(*symbol_frag(sym))) symbol_set_frag(sym, &zero_address_frag);
}

symbol& find_assigned_symbol(std::string_view name) {
  if (symbol* known = symbol_find_name(name)) return *known;
  if (symbol* targets_own = md_resolve_undefined_name(name)) return *targets_own;
  symbol& sym = symbol_find_or_create(name);
  if (settings.listing_options.has(listing_symbols)) attach_listing_frag(sym);
  return sym;
}

void set_to_number(symbol& sym, const expression& value) {
  S_SET_SEGMENT(sym, value.op == expr_op::register_ ? register_section : absolute_section);
  if (value.op == expr_op::constant) {
    symbol_set_constant(sym, value);
  } else {
    symbol_set_value_expr(sym, value);
  }
}

void set_to_expression(symbol& sym, qiv::qiv_section* section, const expression& value) {
  S_SET_SEGMENT(sym, section);
  symbol_set_value_expr(sym, value);
  symbol_move_to_zero_frag(sym);
}

// Makes the symbol a second name for a place that is known.
void set_to_place(symbol& sym, symbol& target, kel_value offset) {
  if (S_IS_COMMON(target)) {
    kel_error("`%s' can't be equated to common symbol `%s'", S_GET_NAME(sym), S_GET_NAME(target));
  }
  S_SET_SEGMENT(sym, S_GET_SEGMENT(target));
  S_SET_VALUE(sym, S_GET_VALUE(target) + offset);
  symbol_set_frag(sym, symbol_frag(target));
  symbol_copy_attributes(sym, target);
}

// Whether relaxation may insert bytes between the target and the place that lies `offset` behind
// it. A second name for that place would then move with them, so it is kept as the sum.
bool may_insert_between(symbol& target, kel_value offset) {
  const frag& home = *symbol_frag(target);
  const kel_value at = S_GET_VALUE(target);
  const kel_value last = std::max(at, at + offset);
  // A frag that is still open may get places behind its bytes.
  const bool may_grow_there = home.kind == frag_kind::none && i386_may_make_insertions() &&
                              (&home != current_frag || last > frag_open_size(*current_chain));
  return offset != 0 &&
         (may_grow_there || frag_places_between(home, std::min(at, at + offset), last));
}

// Makes the symbol the sum of the target and `offset`, in the target's section: in the expression
// section it would be an equate, which the object does not list as it lists a label.
void set_to_sum(symbol& sym, symbol& target, kel_value offset) {
  set_to_expression(sym, S_GET_SEGMENT(target), symbol_expression(target, offset));
  symbol_copy_attributes(sym, target);
}

// A name for a place that is a label and a distance across places where relaxation may insert
// bytes: the label, and the distance from it.
std::optional<expression> sum_across_places(symbol& sym) {
  if (!symbol_is_equated(sym) || !section_is_normal(S_GET_SEGMENT(sym))) return std::nullopt;
  const expression& value = symbol_value_expression(sym);
  symbol& base = *value.add_symbol;
  if (!symbol_is_constant(base) || !may_insert_between(base, value.add_number)) return std::nullopt;
  return value;
}

void set_to_place_or_sum(symbol& sym, symbol& target, kel_value offset) {
  if (may_insert_between(target, offset)) {
    set_to_sum(sym, target, offset);
  } else {
    set_to_place(sym, target, offset);
  }
}

void set_to_symbol(symbol& sym, const expression& value) {
  symbol& target = *value.add_symbol;
  if (symbol_same(sym, target) && (S_IS_DEFINED(sym) || !symbol_is_constant(sym))) {
    *symbol_add_number_ptr(sym) += value.add_number;
  } else if (S_IS_FORWARD_REF(sym) || !S_IS_DEFINED(target)) {
    set_to_expression(sym, undefined_section, value);
    symbol_copy_attributes(sym, target);
  } else if (symbol_is_constant(target)) {
    set_to_place_or_sum(sym, target, value.add_number);
  } else if (const std::optional<expression> sum = sum_across_places(target)) {
    set_to_place_or_sum(sym, *sum->add_symbol, sum->add_number + value.add_number);
  } else {
    // The target's value is only provisional, so it must not be taken now.
    set_to_expression(sym, expression_section, value);
  }
}

// Reports what is no value, and gives 0 for it.
expression parse_assigned_value(expr_mode mode) {
  const expression value = parse_expression(mode);
  switch (value.op) {
    case expr_op::illegal: kel_error("illegal expression"); break;
    case expr_op::absent: kel_error("missing expression"); break;
    case expr_op::big: report_invalid_big(value); break;
    default: return value;
  }
  return constant_expression(0);
}

// The parser keeps the difference of symbols that need relocations; at a fixed distance it is
// known.
void fold_fixed_difference(expression& value) {
  if (value.op != expr_op::subtract) return;
  symbol& left = *value.add_symbol;
  symbol& right = *value.op_symbol;
  if (!section_is_normal(S_GET_SEGMENT(left)) || S_GET_SEGMENT(left) != S_GET_SEGMENT(right) ||
      !symbol_is_constant(left) || !symbol_is_constant(right) ||
      !frag_positions_may_be_fixed(*symbol_frag(right), *symbol_frag(left))) {
    return;
  }
  const kel_value at_right = S_GET_VALUE(right);
  if (const auto distance = frag_position_distance(*symbol_frag(right), at_right,
                                                   *symbol_frag(left), S_GET_VALUE(left))) {
    value = constant_expression(*distance + value.add_number);
  }
}

}  // namespace

void s_set(int mode) {
  const std::optional<std::string_view> name = read_symbol_name();
  if (!name || !require_comma_after(*name)) return;
  define_symbol_by_assignment(*name, static_cast<assignment_mode>(mode));
  require_end_of_statement();
}

void s_lsym(int) {
  const std::optional<std::string_view> name = read_symbol_name();
  if (!name || !require_comma_after(*name)) return;
  const expression value = parse_expression(expr_mode::evaluate);
  if (value.op != expr_op::constant && value.op != expr_op::register_) {
    kel_error("bad expression");
    return skip_rest_of_statement();
  }

  symbol& sym = symbol_find_or_create(*name);
  if (S_IS_DEFINED(sym)) {
    report_already_defined(*name);
  } else {
    set_to_number(sym, value);
  }
  require_end_of_statement();
}

void statement_assignment(std::string_view name, assignment_mode mode) {
  skip_all_blanks();
  accept_char('=');
  if (accept_char('=') && mode == assign_forward) accept_char('=');
  skip_all_blanks();

  const MriField field;
  define_symbol_by_assignment(name, mode);
  if (settings.mri_mode) require_end_of_statement();
}

void define_symbol_by_assignment(std::string_view name, assignment_mode mode) {
  if (name == ".") return move_to_parsed_location(false);

  symbol* sym = &find_assigned_symbol(name);
  if (S_IS_DEFINED(*sym) || symbol_is_equated(*sym)) {
    const bool may_change = mode == assign_volatile && S_IS_VOLATILE(*sym);
    if (!may_change && !S_IS_REDEFINABLE(*sym)) {
      report_already_defined(name);
      return skip_rest_of_statement();
    }
    // What was read so far keeps the value that it saw.
    if (S_IS_VOLATILE(*sym)) sym = &symbol_clone(*sym, true);
  }
  if (mode == assign_volatile) S_SET_VOLATILE(*sym);
  if (mode == assign_forward) S_SET_FORWARD_REF(*sym);
  set_symbol_from_expr(*sym);
}

void set_symbol_from_expr(symbol& sym) {
  const bool is_forward = S_IS_FORWARD_REF(sym);
  expression value = parse_assigned_value(is_forward ? expr_mode::defer : expr_mode::normal);
  if (!is_forward) fold_fixed_difference(value);
  symbol_note_assignment(sym);

  if (symbol_is_section_symbol(sym)) {
    kel_error("attempt to set value of section symbol");
  } else if (value.op == expr_op::register_ && S_IS_EXTERNAL(sym)) {
    kel_error("can't equate global symbol `%s' with register name", S_GET_NAME(sym));
  } else if (value.op == expr_op::constant || value.op == expr_op::register_) {
    set_to_number(sym, value);
    symbol_move_to_zero_frag(sym);
  } else if (value.op == expr_op::symbol) {
    set_to_symbol(sym, value);
  } else {
    set_to_expression(sym, expression_section, value);
  }
}

}  // namespace kel
