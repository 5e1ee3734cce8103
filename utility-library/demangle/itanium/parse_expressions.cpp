// Parses the expressions and literals of template arguments, array bounds and `decltype`. They are
// mangled in prefix form: the operator's code says how many operands follow, and what they are.

#include "utility-library/characters.h"
#include "utility-library/demangle/itanium/parser.h"
#include "utility-library/scoped_value.h"

namespace util {
namespace {

// The terminator is consumed with the list. It is "E" for most lists and "_" for the placement
// arguments of `new`.
itanium_component* itanium_parse_expression_list(itanium_demangle_state& state, char terminator) {
  return itanium_parse_list(state, IC_ARGLIST, itanium_parse_expression,
                            [&] { return state.in.accept(terminator); });
}

itanium_component* parse_simple_name(itanium_demangle_state& state) {
  return itanium_with_template_args(state, itanium_parse_unqualified_name(state));
}

// The newer form is a row of names up to an "E"; the older one is a type.
itanium_component* parse_unresolved_scope(itanium_demangle_state& state) {
  NameCursor& in = state.in;
  // These are the characters that can start an unqualified name. Anything else, such as "T" or
  // "S", is read as a type in either form.
  const bool at_name = is_digit(in.peek()) || is_lower(in.peek()) || in.looking_at_one_of("CUL");
  if (!at_name || state.unresolved_names == itanium_unresolved_names::older_form) {
    return itanium_parse_type(state);
  }
  // Tells parse that another reading exists. The older form returns above without setting this, so
  // a second run cannot ask for a third.
  state.unresolved_names = itanium_unresolved_names::newer_form_read;
  // With "sr1A1bE" in the older form, this takes "1A1bE" as the scope and then finds no member
  // name. The second run reads "1A" as a type and "1b" as the name. No candidates are added, since
  // parts of an unresolved name are not numbered.
  return itanium_closed_by(state, 'E', itanium_parse_prefix(state, false));
}

itanium_component* parse_unresolved_name(itanium_demangle_state& state) {
  itanium_component* scope = parse_unresolved_scope(state);
  if (scope == nullptr) return nullptr;
  return itanium_make_component(state, IC_QUAL_NAME, scope, parse_simple_name(state));
}

itanium_component* parse_function_param(itanium_demangle_state& state) {
  // "fpT" is `this` and gets the number 0, so the ordinary parameters are moved up to start from
  // 1.
  if (state.in.accept('T')) return itanium_make_numbered(state, IC_FUNCTION_PARAM, 0);
  const std::optional<int32_t> index = itanium_parse_compact_number(state);
  // Adding 1 to the largest value would overflow.
  if (!index || *index == INT32_MAX) return nullptr;
  return itanium_make_numbered(state, IC_FUNCTION_PARAM, *index + 1);
}

itanium_component* parse_initializer_list(itanium_demangle_state& state, bool has_type) {
  itanium_component* type = has_type ? itanium_parse_type(state) : nullptr;
  // Without has_type a null type is normal, and with it null means failure, so the two have to be
  // told apart before the node is made.
  if ((has_type && type == nullptr) || state.in.remaining() < 2) return nullptr;
  return itanium_make_component(state, IC_INITIALIZER_LIST, type,
                                itanium_parse_expression_list(state, 'E'));
}

itanium_component* parse_only_operand(itanium_demangle_state& state, const itanium_component& op) {
  // "cv", a type and "_" introduce a list of arguments up to an "E"; without the "_" the cast has
  // a single operand.
  if (op.is(IC_CAST) && state.in.accept('_')) return itanium_parse_expression_list(state, 'E');
  if (op.is_operator("st")) return itanium_parse_type(state);
  if (op.is_operator("sP")) return itanium_parse_template_args_body(state);
  // "pp_" and "mm_" are the prefix forms, and the codes without the underscore are the postfix
  // ones. The underscore must be consumed before the operand is parsed.
  const bool is_postfix = op.is_operator("pp", "mm") && !state.in.accept('_');
  itanium_component* operand = itanium_parse_expression(state);
  // A pair under an IC_UNARY marks the postfix form. Both sides are the same node, so a change
  // made through one shows in the other.
  return is_postfix ? itanium_make_component(state, IC_BINARY_ARGS, operand, operand) : operand;
}

// The first operand is not always an expression: a named cast starts with its target type, a fold
// with the operator it folds over, "di" with a member's name, and `new` with its placement list.
itanium_component* parse_first_operand(itanium_demangle_state& state, const itanium_component& op) {
  if (op.is_named_cast()) return itanium_parse_type(state);
  if (op.is_fold()) return itanium_parse_operator_name(state);
  if (op.is_operator("di")) return itanium_parse_unqualified_name(state);
  if (op.is_operator("nw", "na")) return itanium_parse_expression_list(state, '_');
  return itanium_parse_expression(state);
}

itanium_component* parse_second_operand(itanium_demangle_state& state,
                                        const itanium_component& op) {
  if (op.is_operator("cl")) return itanium_parse_expression_list(state, 'E');
  if (op.is_operator("nw", "na")) return itanium_parse_type(state);
  // After "." or "->" comes a plain member name, unless "gs" or "sr" announces a qualified one,
  // which only the expression parser can read.
  if (op.is_operator("dt", "pt") && !state.in.looking_at("gs") && !state.in.looking_at("sr")) {
    return parse_simple_name(state);
  }
  return itanium_parse_expression(state);
}

itanium_component* parse_third_operand(itanium_demangle_state& state, const itanium_component& op) {
  // For `new`, the initializer is either a braced list, "il", or a parenthesized one, "pi". Other
  // operators have an ordinary expression here.
  if (!op.is_operator("nw", "na") || state.in.looking_at("il")) {
    return itanium_parse_expression(state);
  }
  return state.in.accept("pi") ? itanium_parse_expression_list(state, 'E') : nullptr;
}

itanium_component* parse_two_operands(itanium_demangle_state& state, const itanium_component& op) {
  itanium_component* first = parse_first_operand(state, op);
  if (first == nullptr) return nullptr;
  return itanium_make_component(state, IC_BINARY_ARGS, first, parse_second_operand(state, op));
}

itanium_component* parse_three_operands(itanium_demangle_state& state,
                                        const itanium_component& op) {
  itanium_component* first = parse_first_operand(state, op);
  itanium_component* second = first != nullptr ? parse_second_operand(state, op) : nullptr;
  if (second == nullptr) return nullptr;

  itanium_component* third = nullptr;
  // "nw_iE" ends right after its type, and the "E" is consumed here. "nw_ipiLi5EE" goes on to
  // parse_third_operand, which reads the list holding 5. Testing the operator first keeps the "E"
  // unread for all others.
  const bool is_new_without_initializer = op.is_operator("nw", "na") && state.in.accept('E');
  if (!is_new_without_initializer) {
    third = parse_third_operand(state, op);
    if (third == nullptr) return nullptr;
  }
  // Three operands are held as a pair whose right side is another pair. The third is null only for
  // a `new` without an initializer.
  return itanium_make_component(state, IC_TRINARY_ARG1, first,
                                itanium_make_component(state, IC_TRINARY_ARG2, second, third));
}

// -1 for an operator that cannot stand in an expression.
int arity_of(const itanium_component& op) {
  switch (op.kind) {
    case IC_OPERATOR: return op.operator_info().arity;
    // The number is the count of operands that stands in the code itself, as in "v1". Counts above
    // 1 are refused.
    case IC_EXTENDED_OPERATOR: return op.number <= 1 ? op.number : -1;
    case IC_CAST: return 1;
    default: return -1;
  }
}

// The operator is read first because its arity and its code choose the parsers for the operands.
// The caller has set in_expression, so "cv" arrives here as IC_CAST.
itanium_component* parse_operation(itanium_demangle_state& state) {
  itanium_component* op = itanium_parse_operator_name(state);
  if (op == nullptr) return nullptr;
  switch (arity_of(*op)) {
    case 0: return itanium_make_component(state, IC_NULLARY, op);
    case 1: return itanium_make_component(state, IC_UNARY, op, parse_only_operand(state, *op));
    case 2: return itanium_make_component(state, IC_BINARY, op, parse_two_operands(state, *op));
    case 3: return itanium_make_component(state, IC_TRINARY, op, parse_three_operands(state, *op));
    default: return nullptr;
  }
}

// The value is kept as it is written.
itanium_component* parse_typed_value(itanium_demangle_state& state) {
  itanium_component* type = itanium_parse_type(state);
  if (type == nullptr) return nullptr;
  // "LDnE" has no value, so the type alone stands for the literal.
  if (type->is_builtin("Dn") && state.in.peek() == 'E') return type;  // nullptr
  const itanium_kind kind = state.in.accept('n') ? IC_LITERAL_NEG : IC_LITERAL;
  // "Lin5E" becomes an IC_LITERAL_NEG of `int` with the text "5". Values are written without a
  // capital "E", so the first one ends the literal; it stays unread for itanium_parse_literal to
  // close.
  const std::string_view value = state.in.take_while([](char c) { return c != 'E'; });
  return itanium_make_component(state, kind, type, itanium_make_name(state, value));
}

}  // namespace

itanium_component* itanium_parse_literal(itanium_demangle_state& state) {
  if (!state.in.accept('L')) return nullptr;
  const bool is_symbol = state.in.looking_at_one_of("_Z");
  // Either kind of literal must end in "E", also a symbol whose encoding has stopped in front of
  // it.
  return itanium_closed_by(
      state, 'E', is_symbol ? itanium_parse_mangled(state, false) : parse_typed_value(state));
}

itanium_component* itanium_parse_expression(itanium_demangle_state& state) {
  NameCursor& in = state.in;
  const NestingLevel level{in.budget(), itanium_parser_nesting_limit};
  if (!level.ok()) return nullptr;
  // Lasts for the whole expression, including types and names nested in it, and is put back on
  // every return.
  const ScopedValue in_expression{state.in_expression, true};

  if (in.peek() == 'L') return itanium_parse_literal(state);
  if (in.peek() == 'T') return itanium_parse_template_param(state);
  if (in.accept("sr")) return parse_unresolved_name(state);
  if (in.accept("sp")) {
    return itanium_make_component(state, IC_PACK_EXPANSION, itanium_parse_expression(state));
  }
  if (in.accept("fp")) return parse_function_param(state);
  // A digit starts a plain name and "on" the name of an operator function. Without "on", the same
  // operator code would be an operation with operands.
  if (is_digit(in.peek()) || in.accept("on")) return parse_simple_name(state);
  if (in.accept("il")) return parse_initializer_list(state, false);
  if (in.accept("tl")) return parse_initializer_list(state, true);
  // Has to come last: the codes tested above would otherwise be looked up as operators.
  return parse_operation(state);
}

}  // namespace util
