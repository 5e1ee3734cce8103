// Parses types, qualifiers and template arguments. Every type is a substitution candidate, except
// the built-in ones and those that are substitutions already.

#include "utility-library/characters.h"
#include "utility-library/demangle/itanium/parser.h"
#include "utility-library/scoped_value.h"

namespace util {
namespace {

constexpr unsigned function_type_nesting_limit = 2048;

struct qualifier_code {
  std::string_view code;
  itanium_kind kind;
  ItaniumParser parse_operand = nullptr;
};

constexpr qualifier_code qualifier_codes[] = {
    {"r", IC_RESTRICT},
    {"V", IC_VOLATILE},
    {"K", IC_CONST},
    {"Dx", IC_TRANSACTION_SAFE},
    {"Do", IC_NOEXCEPT},
    {"DO", IC_NOEXCEPT, itanium_parse_expression},
    {"Dw", IC_THROW_SPEC, itanium_parse_parameters},
};

bool at_qualifier(const NameCursor& in) {
  for (const qualifier_code& qualifier : qualifier_codes) {
    if (in.looking_at(qualifier.code)) return true;
  }
  return false;
}

itanium_kind applied_to_this(itanium_kind qualifier) {
  switch (qualifier) {
    case IC_RESTRICT: return IC_RESTRICT_THIS;
    case IC_VOLATILE: return IC_VOLATILE_THIS;
    case IC_CONST: return IC_CONST_THIS;
    default: return qualifier;
  }
}

itanium_component* itanium_parse_function_type(itanium_demangle_state& state) {
  if (!state.options.has(DEMANGLE_NO_DEPTH_LIMIT) &&
      state.function_type_depth > function_type_nesting_limit) {
    return nullptr;
  }
  const ScopedValue deeper{state.function_type_depth, state.function_type_depth + 1};
  if (!state.in.accept('F')) return nullptr;
  state.in.accept('Y');  // extern "C", which is not shown
  itanium_component* type = itanium_parse_bare_function_type(state, true);
  if (type == nullptr) return nullptr;
  if (const std::optional<itanium_kind> ref_qualifier = itanium_parse_ref_qualifier(state)) {
    type = itanium_make_component(state, *ref_qualifier, type);
  }
  return itanium_closed_by(state, 'E', type);
}

itanium_component* parse_qualified_type(itanium_demangle_state& state) {
  itanium_component* type = nullptr;
  itanium_component** place = itanium_parse_qualifiers(state, &type, false);
  if (place == nullptr) return nullptr;
  // A function type without the qualifiers of its `this` is no candidate.
  itanium_component* inner =
      state.in.peek() == 'F' ? itanium_parse_function_type(state) : itanium_parse_type(state);
  if (inner == nullptr) return nullptr;

  // A ref-qualifier is written last, so it goes outermost.
  *place = inner->is_ref_qualifier() ? inner->left : inner;
  return inner->is_ref_qualifier() ? itanium_make_component(state, inner->kind, type) : type;
}

// The dimension, an underscore and the element type.
itanium_component* with_element_type(itanium_demangle_state& state, itanium_kind kind,
                                     itanium_component* dimension) {
  if (itanium_closed_by(state, '_', dimension) == nullptr) return nullptr;
  return itanium_make_component(state, kind, dimension, itanium_parse_type(state));
}

itanium_component* parse_array_type(itanium_demangle_state& state) {
  if (state.in.accept('_')) {
    return itanium_make_component(state, IC_ARRAY_TYPE, nullptr, itanium_parse_type(state));
  }
  return with_element_type(state, IC_ARRAY_TYPE,
                           is_digit(state.in.peek())
                               ? itanium_make_name(state, state.in.take_while(is_digit))
                               : itanium_parse_expression(state));
}

itanium_component* parse_vector_type(itanium_demangle_state& state) {
  return with_element_type(
      state, IC_VECTOR_TYPE,
      state.in.accept('_') ? itanium_parse_expression(state) : itanium_make_number(state));
}

itanium_component* parse_member_pointer_type(itanium_demangle_state& state) {
  itanium_component* owner = itanium_parse_type(state);
  if (owner == nullptr) return nullptr;
  return itanium_make_component(state, IC_MEMBER_POINTER_TYPE, owner, itanium_parse_type(state));
}

itanium_component* parse_vendor_qualified_type(itanium_demangle_state& state) {
  itanium_component* name = itanium_with_template_args(state, itanium_parse_source_name(state));
  if (name == nullptr) return nullptr;
  return itanium_make_component(state, IC_VENDOR_TYPE_QUAL, itanium_parse_type(state), name);
}

itanium_component* parse_vendor_type(itanium_demangle_state& state) {
  return itanium_make_component(state, IC_VENDOR_TYPE, itanium_parse_source_name(state));
}

itanium_component* parse_decltype(itanium_demangle_state& state) {
  return itanium_make_component(state, IC_DECLTYPE,
                                itanium_closed_by(state, 'E', itanium_parse_expression(state)));
}

template <itanium_kind kind>
itanium_component* parse_derived_type(itanium_demangle_state& state) {
  return itanium_make_component(state, kind, itanium_parse_type(state));
}

// The numbers of integral and fractional bits are not shown.
itanium_component* parse_fixed_point_type(itanium_demangle_state& state) {
  const bool is_accumulator = !state.in.take_while(is_digit).empty();
  itanium_component* length = itanium_parse_type(state);
  if (length == nullptr) return nullptr;
  itanium_parse_number(state);
  return state.components.add({.kind = IC_FIXED_TYPE,
                               .is_accumulator = is_accumulator,
                               .is_saturating = state.in.next() == 's',
                               .left = length});
}

itanium_component* with_parameters_arguments(itanium_demangle_state& state,
                                             itanium_component* parameter) {
  return itanium_with_template_args(state, itanium_add_candidate(state, parameter));
}

// Reads the arguments as the parameter's, to see whether a second list follows them, and puts back
// the cursor, the stores and the last name.
itanium_arguments_owner find_arguments_owner(itanium_demangle_state& state,
                                             itanium_component* parameter) {
  const size_t position = state.in.position();
  const size_t components = state.components.size();
  const size_t substitutions = state.substitutions.size();
  itanium_component* last_name = state.last_name;

  bool is_followed_by_more = false;
  {
    const ScopedValue tentatively{state.reading_tentatively, true};
    is_followed_by_more =
        with_parameters_arguments(state, parameter) != nullptr && state.in.peek() == 'I';
  }
  state.in.seek(position);
  state.components.truncate(components);
  state.substitutions.truncate(substitutions);
  state.last_name = last_name;
  return is_followed_by_more ? itanium_arguments_owner::parameter
                             : itanium_arguments_owner::enclosing_name;
}

// In "operator T<int>" the arguments are the operator's. They are the parameter's only when a
// second list follows for the operator, which only reading them can show; and they may hold
// another such parameter with arguments, and so on.
//
// Reading them tentatively at each level, and then again for real, would read the innermost
// arguments twice for each level around them. So the owner of the arguments at each place is
// found once and recorded. Within a tentative reading nothing is read tentatively: arguments at a
// new place are read as the parameter's, which takes the same bytes as giving them to the name
// around (that name takes the list at once), and the place is recorded as what follows them shows.
// A place that the reading reaches and cannot finish is recorded as the name's, as a failed
// reading would have it. Readings therefore never nest, and a later one cannot begin at a place
// that an earlier one reached, nor reach back before its own beginning; so no byte is read
// tentatively twice, and with the reading for real, none is read more than twice.
itanium_component* with_conversion_template_args(itanium_demangle_state& state,
                                                 itanium_component* parameter) {
  const size_t place = state.in.position();
  const bool is_recorded = place < state.arguments_owners.size();
  itanium_arguments_owner owner =
      is_recorded ? state.arguments_owners[place] : itanium_arguments_owner::not_yet_known;

  if (owner == itanium_arguments_owner::not_yet_known && state.reading_tentatively) {
    if (is_recorded) state.arguments_owners[place] = itanium_arguments_owner::enclosing_name;
    itanium_component* instance = with_parameters_arguments(state, parameter);
    if (instance != nullptr && is_recorded && state.in.peek() == 'I') {
      state.arguments_owners[place] = itanium_arguments_owner::parameter;
    }
    return instance;
  }
  if (owner == itanium_arguments_owner::not_yet_known) {
    owner = find_arguments_owner(state, parameter);
    if (is_recorded) state.arguments_owners[place] = owner;
  }
  return owner == itanium_arguments_owner::parameter ? with_parameters_arguments(state, parameter)
                                                     : parameter;
}

itanium_component* parse_template_param_type(itanium_demangle_state& state) {
  itanium_component* parameter = itanium_parse_template_param(state);
  if (parameter == nullptr || state.in.peek() != 'I') return parameter;
  if (state.in_conversion) return with_conversion_template_args(state, parameter);
  return with_parameters_arguments(state, parameter);
}

struct type_code {
  std::string_view code;
  ItaniumParser parse_rest;
};

constexpr type_code compound_types[] = {
    {"P", parse_derived_type<IC_POINTER>},
    {"R", parse_derived_type<IC_REFERENCE>},
    {"O", parse_derived_type<IC_RVALUE_REFERENCE>},
    {"C", parse_derived_type<IC_COMPLEX>},
    {"G", parse_derived_type<IC_IMAGINARY>},
    {"Dp", parse_derived_type<IC_PACK_EXPANSION>},
    {"A", parse_array_type},
    {"Dv", parse_vector_type},
    {"M", parse_member_pointer_type},
    {"DT", parse_decltype},
    {"Dt", parse_decltype},
    {"U", parse_vendor_qualified_type},
    {"u", parse_vendor_type},
};

constexpr mangled_spelling placeholder_types[] = {{"Da", "auto"}, {"Dc", "decltype(auto)"}};

itanium_component* parse_candidate_type(itanium_demangle_state& state) {
  NameCursor& in = state.in;
  if (is_digit(in.peek()) || in.looking_at_one_of("NZ")) return itanium_parse_name(state);
  if (in.peek() == 'T') return parse_template_param_type(state);
  if (in.peek() == 'F') return itanium_parse_function_type(state);
  if (at_qualifier(in)) return parse_qualified_type(state);
  const type_code* type = accept_code(in, compound_types);
  return type != nullptr ? type->parse_rest(state) : nullptr;
}

itanium_component* parse_substituted_type(itanium_demangle_state& state) {
  if (is_lower(state.in.peek(1))) {
    itanium_component* name = itanium_parse_name(state);
    if (name != nullptr && name->is(IC_STD_SUBSTITUTION)) return name;
    return itanium_add_candidate(state, name);
  }
  itanium_component* type = itanium_parse_substitution(state, false);
  if (state.in.peek() != 'I') return type;
  return itanium_add_candidate(state, itanium_with_template_args(state, type));
}

}  // namespace

itanium_component* itanium_parse_type(itanium_demangle_state& state) {
  NameCursor& in = state.in;
  const NestingLevel level{in.budget(), itanium_parser_nesting_limit};
  if (!level.ok()) return nullptr;
  if (in.peek() == 'S') return parse_substituted_type(state);
  if (is_lower(in.peek()) || in.peek() == 'D') {
    if (const auto* row = accept_code(in, itanium_builtin_types)) {
      return itanium_make_numbered(state, IC_BUILTIN_TYPE,
                                   static_cast<int32_t>(row - itanium_builtin_types));
    }
    if (const auto* row = accept_code(in, placeholder_types)) {
      return itanium_make_name(state, row->text);
    }
    if (in.accept("DF")) return parse_fixed_point_type(state);
  }
  return itanium_add_candidate(state, parse_candidate_type(state));
}

itanium_component** itanium_parse_qualifiers(itanium_demangle_state& state,
                                             itanium_component** place, bool of_member_function) {
  itanium_component** const first = place;
  while (const qualifier_code* qualifier = accept_code(state.in, qualifier_codes)) {
    itanium_component* operand = nullptr;
    if (qualifier->parse_operand != nullptr) {
      operand = itanium_closed_by(state, 'E', qualifier->parse_operand(state));
      if (operand == nullptr) return nullptr;
    }
    *place = itanium_make_component(state, qualifier->kind, nullptr, operand);
    if (*place == nullptr) return nullptr;
    place = &(*place)->left;
  }
  if (of_member_function || state.in.peek() == 'F') {
    for (itanium_component** link = first; link != place; link = &(*link)->left) {
      (*link)->kind = applied_to_this((*link)->kind);
    }
  }
  return place;
}

std::optional<itanium_kind> itanium_parse_ref_qualifier(itanium_demangle_state& state) {
  if (state.in.accept('R')) return IC_REFERENCE_THIS;
  if (state.in.accept('O')) return IC_RVALUE_REFERENCE_THIS;
  return std::nullopt;
}

itanium_component* itanium_parse_bare_function_type(itanium_demangle_state& state,
                                                    bool has_return_type) {
  itanium_component* return_type = nullptr;
  if (state.in.accept('J') || has_return_type) {
    return_type = itanium_parse_type(state);
    if (return_type == nullptr) return nullptr;
  }
  itanium_component* parameters = itanium_parse_parameters(state);
  if (parameters == nullptr) return nullptr;
  return itanium_make_component(state, IC_FUNCTION_TYPE, return_type, parameters);
}

itanium_component* itanium_parse_parameters(itanium_demangle_state& state) {
  const auto at_end = [&in = state.in] {
    const bool at_ref_qualifier = in.looking_at("RE") || in.looking_at("OE");
    return in.at_end() || in.looking_at_one_of("E.") || at_ref_qualifier;
  };
  if (at_end()) return nullptr;
  itanium_component* list = itanium_parse_list(state, IC_ARGLIST, itanium_parse_type, at_end);
  if (list != nullptr && list->right == nullptr && list->left->is_builtin("v")) {
    list->left = nullptr;
  }
  return list;
}

itanium_component* itanium_parse_template_param(itanium_demangle_state& state) {
  if (!state.in.accept('T')) return nullptr;
  return itanium_make_numbered(state, IC_TEMPLATE_PARAM, itanium_parse_compact_number(state));
}

itanium_component* itanium_with_template_args(itanium_demangle_state& state,
                                              itanium_component* name) {
  if (name == nullptr || state.in.peek() != 'I') return name;
  return itanium_make_component(state, IC_TEMPLATE, name, itanium_parse_template_args(state));
}

itanium_component* itanium_parse_template_args(itanium_demangle_state& state) {
  if (!state.in.accept('I') && !state.in.accept('J')) return nullptr;
  return itanium_parse_template_args_body(state);
}

itanium_component* itanium_parse_template_args_body(itanium_demangle_state& state) {
  const ScopedValue keep_last_name{state.last_name, state.last_name};
  return itanium_parse_list(state, IC_TEMPLATE_ARGLIST, itanium_parse_template_arg,
                            [&] { return state.in.accept('E'); });
}

itanium_component* itanium_parse_template_arg(itanium_demangle_state& state) {
  const NestingLevel level{state.in.budget(), itanium_parser_nesting_limit};
  if (!level.ok()) return nullptr;
  if (state.in.accept('X')) return itanium_closed_by(state, 'E', itanium_parse_expression(state));
  if (state.in.peek() == 'L') return itanium_parse_literal(state);
  if (state.in.looking_at_one_of("IJ")) return itanium_parse_template_args(state);
  return itanium_parse_type(state);
}

}  // namespace util
