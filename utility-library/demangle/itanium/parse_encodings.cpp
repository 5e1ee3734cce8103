// Parses what a symbol stands for: a function with its type, an object, or one of the special
// things that a compiler makes, such as virtual tables, thunks and guard variables.

#include "utility-library/characters.h"
#include "utility-library/demangle/itanium/parser.h"

namespace util {
namespace {

itanium_component* parse_inner_encoding(itanium_demangle_state& state) {
  return itanium_parse_encoding(state, false);
}

// The adjustment of `this` that a thunk makes. It is not shown.
bool itanium_parse_call_offset(itanium_demangle_state& state, char letter) {
  // Reads one number and its underscore, as in "n8_". The sign is taken here, and a second "n" is
  // refused before the number is parsed.
  const auto skip_offset = [&] {
    state.in.accept('n');
    return state.in.peek() != 'n' && itanium_parse_number(state) >= 0 && state.in.accept('_');
  };
  // "h" is followed by one offset, as in "Thn8_", and "v" by two, as in "Tv0_n24_". Any other
  // letter fails.
  if (letter == 'h') return skip_offset();
  return letter == 'v' && skip_offset() && skip_offset();
}

// The letter is a template argument so that each instance has the plain signature that a row of
// special_names needs. By then the table's code has consumed the letter itself.
template <char letter>
itanium_component* parse_thunk(itanium_demangle_state& state) {
  return itanium_parse_call_offset(state, letter) ? parse_inner_encoding(state) : nullptr;
}

itanium_component* parse_covariant_thunk(itanium_demangle_state& state) {
  // Here the table's code is only "Tc", so each offset still has its own letter in front, which is
  // read first.
  const auto skip_call_offset = [&] { return itanium_parse_call_offset(state, state.in.next()); };
  if (!skip_call_offset()) return nullptr;  // of `this`
  if (!skip_call_offset()) return nullptr;  // of the result
  return parse_inner_encoding(state);
}

itanium_component* parse_transaction_clone(itanium_demangle_state& state) {
  // Passes over the letter after "GT". "GTn" has a row of its own.
  state.in.skip();
  return parse_inner_encoding(state);
}

// Gives one node for either an escape or a run of plain characters, and the caller joins them.
itanium_component* parse_resource_piece(itanium_demangle_state& state, NameCursor& resource) {
  static constexpr mangled_spelling escapes[] = {{"$S", "/"}, {"$_", "."}, {"$$", "$"}};
  if (const mangled_spelling* escape = accept_code(resource, escapes)) {
    return itanium_make_numbered(state, IC_CHARACTER, escape->text.front());
  }
  return itanium_make_name(state, resource.take_while([](char c) { return c != '$' && c != 0; }));
}

// The length covers the underscore and the text behind it. In "Gr5_a$Sb" the 5 takes in "_a$Sb",
// whose pieces "a", "/" and "b" are chained from the left into "a/b". A count of 1 would leave no
// text after the underscore and is refused.
itanium_component* parse_java_resource(itanium_demangle_state& state) {
  const int32_t count = itanium_parse_number(state);  // includes the underscore
  if (count <= 1 || state.in.remaining() < static_cast<size_t>(count)) return nullptr;
  // A separate cursor over just the counted characters keeps the pieces from running into what
  // follows the resource.
  NameCursor resource{state.in.take(count)};
  if (!resource.accept('_')) return nullptr;

  itanium_component* name = parse_resource_piece(state, resource);
  while (name != nullptr && !resource.at_end()) {
    name = itanium_make_component(state, IC_COMPOUND_NAME, name,
                                  parse_resource_piece(state, resource));
  }
  return name;
}

// One row for each code: the node to make and the parser for what comes directly after the code.
// parse_special_name reads whatever some kinds have beyond that.
struct special_name {
  std::string_view code;
  itanium_kind kind;
  ItaniumParser parse_operand;
};

// "GTn" stands ahead of "GT", its own beginning, so that a search from the top meets the longer
// code first. Keep that order when adding rows.
constexpr special_name special_names[] = {
    {"TV", IC_VTABLE, itanium_parse_type},
    {"TT", IC_VTT, itanium_parse_type},
    {"TI", IC_TYPEINFO, itanium_parse_type},
    {"TS", IC_TYPEINFO_NAME, itanium_parse_type},
    {"TF", IC_TYPEINFO_FN, itanium_parse_type},
    {"TJ", IC_JAVA_CLASS, itanium_parse_type},
    {"TH", IC_TLS_INIT, itanium_parse_name},
    {"TW", IC_TLS_WRAPPER, itanium_parse_name},
    {"TA", IC_TEMPLATE_PARAM_OBJECT, itanium_parse_template_arg},
    {"Th", IC_THUNK, parse_thunk<'h'>},
    {"Tv", IC_VIRTUAL_THUNK, parse_thunk<'v'>},
    {"Tc", IC_COVARIANT_THUNK, parse_covariant_thunk},
    {"TC", IC_CONSTRUCTION_VTABLE, itanium_parse_type},
    {"GV", IC_GUARD, itanium_parse_name},
    {"GR", IC_REFERENCE_TEMPORARY, itanium_parse_name},
    {"GA", IC_HIDDEN_ALIAS, parse_inner_encoding},
    {"GTn", IC_NONTRANSACTION_CLONE, parse_inner_encoding},
    {"GT", IC_TRANSACTION_CLONE, parse_transaction_clone},
    {"Gr", IC_JAVA_RESOURCE, parse_java_resource},
};

itanium_component* parse_special_name(itanium_demangle_state& state) {
  const special_name* special = accept_code(state.in, special_names);
  itanium_component* operand = special != nullptr ? special->parse_operand(state) : nullptr;
  if (operand == nullptr) return nullptr;

  switch (special->kind) {
    case IC_CONSTRUCTION_VTABLE:
      // The offset between the two types is checked but not kept.
      if (itanium_parse_number(state) < 0 || !state.in.accept('_')) return nullptr;
      // The operands change places: in "TC1A0_1B" the type read last, B, becomes the left child
      // and A the right one.
      return itanium_make_component(state, special->kind, itanium_parse_type(state), operand);
    case IC_REFERENCE_TEMPORARY:
      return itanium_make_component(state, special->kind, operand, itanium_make_number(state));
    default: return itanium_make_component(state, special->kind, operand);
  }
}

// Only a template's return type is mangled, and only if it is declared with one.
bool has_return_type(const itanium_component* name) {
  // Finds the entity itself first: the right side of a local name, or what a function qualifier
  // wraps. The two can be nested in either order, hence one loop for both.
  while (name->is(IC_LOCAL_NAME) || name->is_function_qualifier()) {
    name = name->is(IC_LOCAL_NAME) ? name->right : name->left;
  }
  if (!name->is(IC_TEMPLATE)) return false;
  // Under the template, the last part of its name decides. Constructors, destructors and
  // conversions have no return type in the mangling even when they are templates, so the first
  // type after them is already a parameter.
  name = name->left;
  while (name->is(IC_QUAL_NAME, IC_LOCAL_NAME)) name = name->right;
  return !name->is(IC_CTOR, IC_DTOR, IC_CONVERSION);
}

// Strips the qualifiers on the outside and, in a local name, also those of the entity on the
// right. Used when no parameters are wanted, since such qualifiers belong behind a parameter list.
itanium_component* name_alone(itanium_component* name) {
  name = itanium_without_function_qualifiers(name);
  if (name->is(IC_LOCAL_NAME)) name->right = itanium_without_function_qualifiers(name->right);
  return name;
}

bool is_clone_word_character(char c) { return is_lower(c) || c == '_'; }

// Such as ".constprop.0". Empty when there is none.
std::string_view take_clone_suffix(NameCursor& in) {
  const size_t start = in.position();
  // The character after the dot is checked before the dot is taken, so a dot that starts no suffix
  // stays unread. A suffix is one optional word and then any count of numbers, so ".isra.1.cold"
  // is read in two calls, as ".isra.1" and ".cold".
  if (is_clone_word_character(in.peek(1)) && in.accept('.')) in.take_while(is_clone_word_character);
  while (is_digit(in.peek(1)) && in.accept('.')) in.take_while(is_digit);
  return in.since(start);
}

}  // namespace

itanium_component* itanium_parse_mangled(itanium_demangle_state& state, bool top_level) {
  // Inside another name a plain "Z" will do as well; at the top the full "_Z" is required.
  if (!state.in.accept("_Z") && (top_level || !state.in.accept('Z'))) return nullptr;
  itanium_component* encoding = itanium_parse_encoding(state, top_level);
  if (!top_level || !state.options.has(DEMANGLE_PARAMS)) return encoding;

  // Each suffix wraps what has been built so far, so the last one ends up outermost. An empty
  // suffix ends the loop, and text that is still unread is left for parse_once to judge.
  while (encoding != nullptr) {
    const std::string_view suffix = take_clone_suffix(state.in);
    if (suffix.empty()) break;
    encoding = itanium_make_component(state, IC_CLONE, encoding, itanium_make_name(state, suffix));
  }
  return encoding;
}

itanium_component* itanium_parse_encoding(itanium_demangle_state& state, bool top_level) {
  // Encodings, names and expressions can contain one another. Each of these parsers holds a level
  // while it runs, which bounds the recursion on deeply nested input.
  const NestingLevel level{state.in.budget(), itanium_parser_nesting_limit};
  if (!level.ok()) return nullptr;
  // No ordinary name begins with "G" or "T", so one character is enough to choose.
  if (state.in.looking_at_one_of("GT")) return parse_special_name(state);

  itanium_component* name = itanium_parse_name(state);
  if (name == nullptr) return nullptr;
  if (top_level && !state.options.has(DEMANGLE_PARAMS)) return name_alone(name);
  // No type follows the name of an object. Inside another construct, the "E" that closes it takes
  // the place of the end of the text.
  if (state.in.at_end() || state.in.peek() == 'E') return name;

  // The name decides how the types are read: with a return type the first one is the result,
  // otherwise all of them are parameters.
  itanium_component* type = itanium_parse_bare_function_type(state, has_return_type(name));
  // In front of a local name, a return type would seem to be the enclosing function's.
  if (type != nullptr && !top_level && name->is(IC_LOCAL_NAME)) type->left = nullptr;
  return itanium_make_component(state, IC_TYPED_NAME, name, type);
}

}  // namespace util
