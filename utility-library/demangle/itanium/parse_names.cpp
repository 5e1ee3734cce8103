// Parses names: nested, local and unqualified ones, operators, and the substitutions that stand for
// something that was mangled earlier. A substitution is an index into the candidates so far, so
// each candidate must be added exactly where the grammar numbers it.

#include <algorithm>

#include "utility-library/characters.h"
#include "utility-library/demangle/itanium/parser.h"
#include "utility-library/scoped_value.h"

namespace util {
namespace {

// Shared by the check below and by the lookup in itanium_parse_operator_name, so the table is
// checked in the very order in which it is searched.
constexpr bool has_lower_code(const itanium_operator_info& a, const itanium_operator_info& b) {
  return a.code < b.code;
}
// The lookup is a binary search and would miss rows of an unsorted table. A row added in the wrong
// place stops the build here.
static_assert(std::is_sorted(std::begin(itanium_operators), std::end(itanium_operators),
                             has_lower_code));

itanium_component* parse_nested_name(itanium_demangle_state& state) {
  itanium_component* name = nullptr;
  // The qualifiers come first in the text but wrap the name in the tree. `name` is the outermost
  // node, and `place` is where the name itself goes once it has been read.
  itanium_component** place = itanium_parse_qualifiers(state, &name, true);
  if (place == nullptr) return nullptr;
  const std::optional<itanium_kind> ref_qualifier = itanium_parse_ref_qualifier(state);
  *place = itanium_closed_by(state, 'E', itanium_parse_prefix(state, true));
  if (*place == nullptr) return nullptr;
  // The reference qualifier is read before the prefix but goes around everything, the other
  // qualifiers included.
  return ref_qualifier ? itanium_make_component(state, *ref_qualifier, name) : name;
}

// A discriminator tells apart entities of the same name in one function. Lambdas and unnamed types
// are returned before one is looked for.
itanium_component* with_discriminator(itanium_demangle_state& state, itanium_component* name) {
  if (name == nullptr || name->is(IC_LAMBDA, IC_UNNAMED_TYPE)) return name;  // these have numbers
  return itanium_parse_discriminator(state) ? name : nullptr;
}

itanium_component* parse_local_entity(itanium_demangle_state& state) {
  if (state.in.accept('s')) {
    return with_discriminator(state, itanium_make_name(state, "string literal"));
  }
  if (!state.in.accept('d')) return with_discriminator(state, itanium_parse_name(state));

  // For an entity inside a default argument, the argument's number comes ahead of the name, so it
  // is kept until the entity exists.
  const std::optional<int32_t> argument = itanium_parse_compact_number(state);
  itanium_component* entity = with_discriminator(state, itanium_parse_name(state));
  if (entity == nullptr) return nullptr;
  return itanium_make_numbered(state, IC_DEFAULT_ARG, argument, entity);
}

itanium_component* parse_local_name(itanium_demangle_state& state) {
  itanium_component* function = itanium_closed_by(state, 'E', itanium_parse_encoding(state, false));
  if (function == nullptr) return nullptr;
  // The function's return type would seem to be the entity's.
  if (function->is(IC_TYPED_NAME)) function->right->left = nullptr;
  return itanium_make_component(state, IC_LOCAL_NAME, function, parse_local_entity(state));
}

itanium_component* parse_unscoped_name(itanium_demangle_state& state) {
  if (!state.in.accept("St")) return itanium_parse_unqualified_name(state);
  // "std" itself is not added as a candidate. The full name becomes one in itanium_parse_name if
  // template arguments follow.
  itanium_component* scope = itanium_make_name(state, "std");
  return itanium_make_component(state, IC_QUAL_NAME, scope, itanium_parse_unqualified_name(state));
}

itanium_component* parse_prefix_piece(itanium_demangle_state& state) {
  // `decltype` has to be caught first, or its "D" would be taken for a destructor.
  if (state.in.looking_at("DT") || state.in.looking_at("Dt")) return itanium_parse_type(state);
  switch (state.in.peek()) {
    case 'S': return itanium_parse_substitution(state, true);
    case 'T': return itanium_parse_template_param(state);
    default: return itanium_parse_unqualified_name(state);
  }
}

// Adds one step to the name: the first piece, template arguments on what is there, or a further
// piece qualified by it. Arguments cannot come first, so an "I" without a prefix goes to
// parse_prefix_piece and fails.
itanium_component* extend_prefix(itanium_demangle_state& state, itanium_component* prefix) {
  if (prefix == nullptr) return parse_prefix_piece(state);
  if (state.in.peek() == 'I') return itanium_with_template_args(state, prefix);
  return itanium_make_component(state, IC_QUAL_NAME, prefix, parse_prefix_piece(state));
}

itanium_component* parse_operator_function_name(itanium_demangle_state& state) {
  state.in.accept("on");
  const ScopedValue as_name{state.in_expression, false};  // "cv" is no cast here
  itanium_component* name = itanium_parse_operator_name(state);
  // A literal operator is followed by its suffix, which is kept as the operand of an IC_UNARY.
  if (name == nullptr || !name->is_operator("li")) return name;
  return itanium_make_component(state, IC_UNARY, name, itanium_parse_source_name(state));
}

// `digits` are the codes of the kinds, which count from 1.
std::optional<int32_t> parse_ctor_dtor_kind(itanium_demangle_state& state,
                                            std::string_view digits) {
  // The position in `digits` gives the kind. With "01245", "D0" is 1, "D2" is 3 and "D4" is 4,
  // since "3" is not in the list. An unknown digit gives nothing.
  const size_t index = digits.find(state.in.next());
  if (index == digits.npos) return std::nullopt;
  return static_cast<int32_t>(index + 1);
}

itanium_component* parse_constructor(itanium_demangle_state& state) {
  const bool is_inherited = state.in.accept('I');
  const std::optional<int32_t> kind = parse_ctor_dtor_kind(state, "12345");
  // An inherited constructor names its base class after the digit, as in "CI11B". last_name is
  // read only after this, so a source name inside the type becomes the constructor's name.
  if (is_inherited && itanium_parse_type(state) == nullptr) return nullptr;
  // A constructor has no name of its own in the text, only that of the class before it. Without
  // one there is nothing to call it.
  if (state.last_name == nullptr) return nullptr;
  return itanium_make_numbered(state, IC_CTOR, kind, state.last_name);
}

itanium_component* parse_destructor(itanium_demangle_state& state) {
  const std::optional<int32_t> kind = parse_ctor_dtor_kind(state, "01245");
  if (state.last_name == nullptr) return nullptr;
  return itanium_make_numbered(state, IC_DTOR, kind, state.last_name);
}

itanium_component* parse_lambda(itanium_demangle_state& state) {
  // The parameters end in "E", and the number that tells this lambda from others in the same scope
  // comes after them.
  itanium_component* parameters = itanium_closed_by(state, 'E', itanium_parse_parameters(state));
  if (parameters == nullptr) return nullptr;
  return itanium_make_numbered(state, IC_LAMBDA, itanium_parse_compact_number(state), parameters);
}

// The first characters decide. A lower-case letter means an operator, and "L" a source name that
// may have a discriminator behind it.
itanium_component* parse_untagged_name(itanium_demangle_state& state) {
  NameCursor& in = state.in;
  if (is_digit(in.peek())) return itanium_parse_source_name(state);
  if (is_lower(in.peek())) return parse_operator_function_name(state);
  if (in.accept('C')) return parse_constructor(state);
  if (in.accept('D')) return parse_destructor(state);
  if (in.accept('L')) return with_discriminator(state, itanium_parse_source_name(state));
  if (in.accept("Ul")) return parse_lambda(state);
  if (!in.accept("Ut")) return nullptr;
  return itanium_add_candidate(
      state, itanium_make_numbered(state, IC_UNNAMED_TYPE, itanium_parse_compact_number(state)));
}

itanium_component* itanium_parse_abi_tags(itanium_demangle_state& state, itanium_component* name) {
  // A tag is read by itanium_parse_source_name, which overwrites last_name. In "N1AB3tagC1Ev" the
  // constructor must be called A and not "tag", so the old value is put back at the end.
  const ScopedValue keep_last_name{state.last_name, state.last_name};
  while (name != nullptr && state.in.accept('B')) {
    name = itanium_make_component(state, IC_TAGGED_NAME, name, itanium_parse_source_name(state));
  }
  return name;
}

// "_" is the first candidate; a number in base 36 before it counts from the second.
itanium_component* parse_candidate_reference(itanium_demangle_state& state) {
  constexpr size_t base = 36;
  constexpr size_t value_of_a = 10;
  const std::string_view digits =
      state.in.take_while([](char c) { return is_digit(c) || is_upper(c); });
  size_t index = 0;
  for (const char digit : digits) {
    // "S_" is index 0, "S0_" is 1, "SA_" is 11 and "S10_" is 37: 1 * 36 + 0, and 1 more for the
    // form without digits.
    index = index * base + (is_digit(digit) ? digit - '0' : digit - 'A' + value_of_a);
    // Leaving as soon as the index is too large also keeps a long row of digits from overflowing
    // it.
    if (index >= state.substitutions.size()) return nullptr;
  }
  if (!digits.empty()) ++index;
  // Needed again, because the step above can move a valid index just past the end, and because
  // "S_" may come before there is any candidate.
  if (index >= state.substitutions.size()) return nullptr;
  return itanium_closed_by(state, '_', state.substitutions[index]);
}

itanium_component* make_standard_name(itanium_demangle_state& state, std::string_view text) {
  return state.components.add({.kind = IC_STD_SUBSTITUTION, .text = text});
}

}  // namespace

itanium_component* itanium_parse_name(itanium_demangle_state& state) {
  const NestingLevel level{state.in.budget(), itanium_parser_nesting_limit};
  if (!level.ok()) return nullptr;
  if (state.in.accept('N')) return parse_nested_name(state);
  if (state.in.accept('Z')) return parse_local_name(state);
  if (state.in.peek() == 'U') return itanium_parse_unqualified_name(state);
  // "St" is the scope `std` in front of a name, which parse_unscoped_name handles. Any other "S"
  // stands for a complete name.
  if (state.in.peek() == 'S' && state.in.peek(1) != 't') {
    return itanium_with_template_args(state, itanium_parse_substitution(state, false));
  }
  itanium_component* name = parse_unscoped_name(state);
  if (state.in.peek() != 'I') return name;
  // A template's name is a candidate apart from its arguments. It has to be added before they are
  // parsed, because they can add candidates of their own, which get the later numbers.
  return itanium_with_template_args(state, itanium_add_candidate(state, name));
}

// Reads pieces up to the "E" and leaves that for the caller. In "N1A1BIiE1cE" the candidates are
// A, A::B and A::B<int>. The whole name, in front of the "E", is not added here. An "E" at the
// very start gives null.
itanium_component* itanium_parse_prefix(itanium_demangle_state& state, bool add_candidates) {
  itanium_component* prefix = nullptr;
  while (state.in.peek() != 'E') {
    // "M" only says that a lambda belongs to the initializer of what came before.
    if (prefix != nullptr && state.in.accept('M')) continue;
    // Must be noted before extend_prefix consumes the "S". What a substitution stands for is not
    // added a second time, which would shift every later index.
    const bool is_substitution = state.in.peek() == 'S';
    prefix = extend_prefix(state, prefix);
    if (add_candidates && !is_substitution && state.in.peek() != 'E') {
      prefix = itanium_add_candidate(state, prefix);
    }
    // A null prefix also means that nothing has been read yet, so going on after a failure would
    // start a new name in the middle.
    if (prefix == nullptr) return nullptr;
  }
  return prefix;
}

itanium_component* itanium_parse_unqualified_name(itanium_demangle_state& state) {
  return itanium_parse_abi_tags(state, parse_untagged_name(state));
}

// Gives what follows the mark and its separator, which can be any of three characters.
// "_GLOBAL__N_1" gives "N_1", an anonymous namespace for itanium_parse_source_name, while
// as_global_list looks for "I_" and "D_".
std::optional<std::string_view> itanium_after_global_mark(std::string_view name) {
  NameCursor in{name};
  if (!in.accept("_GLOBAL_") || !in.looking_at_one_of("._$")) return std::nullopt;
  return in.rest().substr(1);
}

itanium_component* itanium_parse_source_name(itanium_demangle_state& state) {
  const int32_t length = itanium_parse_number(state);
  // The test for at least 1 comes first, so the cast never sees a negative length.
  if (length < 1 || state.in.remaining() < static_cast<size_t>(length)) return nullptr;
  std::string_view identifier = state.in.take(length);
  // Java marks an identifier that is a keyword of C++.
  if (state.options.has(DEMANGLE_JAVA)) state.in.accept('$');
  if (itanium_after_global_mark(identifier).value_or("").starts_with('N')) {
    identifier = "(anonymous namespace)";
  }
  // Remembered for a constructor or destructor that may follow, whose code does not repeat the
  // class's name.
  return state.last_name = itanium_make_name(state, identifier);
}

itanium_component* itanium_parse_operator_name(itanium_demangle_state& state) {
  const std::string_view code = state.in.take(2);
  // The digit after "v" is the count of operands, and a source name follows: "v13foo" is the
  // operator foo with one operand.
  if (code.size() == 2 && code[0] == 'v' && is_digit(code[1])) {
    itanium_component* name = itanium_parse_source_name(state);
    if (name == nullptr) return nullptr;
    return itanium_make_numbered(state, IC_EXTENDED_OPERATOR, code[1] - '0', name);
  }
  if (code == "cv") {
    // Within an expression "cv" is a cast, and elsewhere it names a conversion function. The flag
    // is up while the target type is parsed and is put back afterwards; the next line reads the
    // value just set.
    const ScopedValue conversion{state.in_conversion, !state.in_expression};
    const itanium_kind kind = state.in_conversion ? IC_CONVERSION : IC_CAST;
    return itanium_make_component(state, kind, itanium_parse_type(state));
  }
  const auto* row = std::lower_bound(std::begin(itanium_operators), std::end(itanium_operators),
                                     itanium_operator_info{.code = code}, has_lower_code);
  // The search gives the first row that is not lower than the code, which may be a different one,
  // so equality is tested as well.
  if (row == std::end(itanium_operators) || row->code != code) return nullptr;
  // The node keeps the row's index in itanium_operators and not the code.
  return itanium_make_numbered(state, IC_OPERATOR, static_cast<int32_t>(row - itanium_operators));
}

itanium_component* itanium_parse_substitution(itanium_demangle_state& state, bool in_prefix) {
  if (!state.in.accept('S')) return nullptr;
  const itanium_standard_sub_info* row = accept_code(state.in, itanium_standard_subs);
  // The standard codes use lower-case letters and the references digits, capitals or "_", so a
  // failed lookup leaves only a reference to try.
  if (row == nullptr) return parse_candidate_reference(state);

  // Lets a constructor or destructor after a standard abbreviation find its name, as if the class
  // had been spelled out.
  if (!row->last_name.empty()) state.last_name = make_standard_name(state, row->last_name);
  // A constructor or destructor bears the template's name, which only the full form shows.
  const bool in_full =
      state.options.has(DEMANGLE_VERBOSE) || (in_prefix && state.in.looking_at_one_of("CD"));
  itanium_component* name =
      make_standard_name(state, in_full ? row->full_expansion : row->simple_expansion);
  if (state.in.peek() != 'B') return name;
  // With tags the name is no longer the abbreviation alone, so it becomes a candidate of its own.
  // The plain form does not.
  return itanium_add_candidate(state, itanium_parse_abi_tags(state, name));
}

}  // namespace util
