// Decides what kind of name it has been given, has it parsed, and has the tree printed.

#include "utility-library/demangle/itanium/itanium.h"

#include <algorithm>
#include <bit>

#include "utility-library/demangle/itanium/parser.h"

namespace util {
namespace {

// The Java entry points below take no options and always use this set. DEMANGLE_PARAMS is among
// them, so parse_once refuses a Java name with text left over.
constexpr demangle_options java_options = DEMANGLE_JAVA | DEMANGLE_PARAMS | DEMANGLE_RET_POSTFIX;

// The name of a unit's list of constructors or destructors: "_GLOBAL__I_" or "_GLOBAL__D_", and a
// symbol that tells it from those of other units.
struct global_list {
  itanium_kind kind;
  // A view of the tail of the name, so its length tells parse_global_list how far the marks in
  // front of it reach.
  std::string_view key;
};

// Works on a cursor of its own and leaves the state alone. "_GLOBAL__I_foo" gives
// IC_GLOBAL_CONSTRUCTORS with the key "foo". A name without the mark is read as empty text and
// matches neither letter.
std::optional<global_list> as_global_list(std::string_view name) {
  NameCursor in{itanium_after_global_mark(name).value_or("")};
  if (in.accept("I_")) return global_list{IC_GLOBAL_CONSTRUCTORS, in.rest()};
  if (in.accept("D_")) return global_list{IC_GLOBAL_DESTRUCTORS, in.rest()};
  return std::nullopt;
}

itanium_component* parse_global_list(itanium_demangle_state& state, const global_list& list) {
  NameCursor& in = state.in;
  // The state's cursor still stands at the start of the name. For "_GLOBAL__I_foo", 14 characters
  // remain and the key has 3, so 11 are skipped.
  in.skip(in.remaining() - list.key.size());
  itanium_component* key =
      in.accept("_Z") ? itanium_parse_encoding(state, false) : itanium_make_name(state, list.key);
  // Whatever the key's parser left unread is dropped here, or parse_once would take it for
  // trailing text and refuse the name.
  in.skip(in.remaining());
  return itanium_make_component(state, list.kind, key);
}

// A bare type comes last and only on request, because ordinary identifiers could otherwise be read
// as types.
itanium_component* parse_by_class(itanium_demangle_state& state) {
  if (state.in.looking_at("_Z")) return itanium_parse_mangled(state, true);
  if (const auto list = as_global_list(state.in.rest())) return parse_global_list(state, *list);
  return state.options.has(DEMANGLE_TYPES) ? itanium_parse_type(state) : nullptr;
}

const itanium_component* parse_once(std::string_view name, demangle_options options,
                                    itanium_demangle_state& state) {
  itanium_init_info(name, options, state);
  const itanium_component* tree = parse_by_class(state);
  // Without DEMANGLE_PARAMS the parser stops after a function's name and leaves its parameters
  // unread, so only with that option does leftover text mean failure.
  const bool text_is_left = options.has(DEMANGLE_PARAMS) && !state.in.at_end();
  return text_is_left || !state.in.budget().ok() ? nullptr : tree;
}

// Runs the parser at most twice. The second run is worth its cost only if the first one failed
// after reading an unresolved name in the newer form, which parse_unresolved_scope records in the
// state.
const itanium_component* parse(std::string_view name, demangle_options options,
                               itanium_demangle_state& state) {
  const itanium_component* tree = parse_once(name, options, state);
  if (tree != nullptr || state.unresolved_names != itanium_unresolved_names::newer_form_read) {
    return tree;
  }
  // Set ahead of the second run, so itanium_init_info must leave this field as it is.
  state.unresolved_names = itanium_unresolved_names::older_form;
  return parse_once(name, options, state);
}

}  // namespace

bool itanium_demangle_callback(std::string_view name, demangle_options options,
                               DemangleCallback callback) {
  if (name.size() > itanium_length_limit && !options.has(DEMANGLE_NO_DEPTH_LIMIT)) return false;
  // The state holds the nodes of the tree, so it has to outlive the printing.
  itanium_demangle_state state;
  const itanium_component* tree = parse(name, options, state);
  return tree != nullptr && itanium_print_callback(options, *tree, callback);
}

std::optional<std::string> itanium_demangle_alloc(std::string_view name, demangle_options options) {
  std::string text;
  const auto append = [&](std::string_view chunk) { text += chunk; };
  // If this fails, any text already collected is thrown away with the string.
  if (!itanium_demangle_callback(name, options, append)) return std::nullopt;
  return text;
}

std::optional<std::string> itanium_print_alloc(demangle_options options,
                                               const itanium_component& tree,
                                               size_t estimated_length) {
  std::string text;
  // An estimate of 100 reserves 128 characters. The cap keeps a huge estimate from being reserved;
  // it limits only the reservation, as the string can still grow.
  text.reserve(std::bit_ceil(std::min(estimated_length, WorkBudget::allowance)));
  const auto append = [&](std::string_view chunk) { text += chunk; };
  if (!itanium_print_callback(options, tree, append)) return std::nullopt;
  return text;
}

std::optional<std::string> demangle_itanium(std::string_view name, demangle_options options) {
  return itanium_demangle_alloc(name, options);
}

bool demangle_itanium_callback(std::string_view name, demangle_options options,
                               DemangleCallback callback) {
  return itanium_demangle_callback(name, options, callback);
}

std::optional<std::string> demangle_java(std::string_view name) {
  return itanium_demangle_alloc(name, java_options);
}

bool demangle_java_callback(std::string_view name, DemangleCallback callback) {
  return itanium_demangle_callback(name, java_options, callback);
}

// Walks from the root towards the last part of the name, without printing. In "_ZN1AC1Ev" the
// right side of the IC_QUAL_NAME is an IC_CTOR with the number 1, which becomes the kind. A failed
// parse or a missing child ends the loop with nothing.
std::optional<itanium_ctor_dtor> itanium_ctor_dtor_kind(std::string_view name) {
  itanium_demangle_state state;
  for (const itanium_component* part = parse(name, DEMANGLE_ITANIUM, state); part != nullptr;) {
    switch (part->kind) {
      case IC_CTOR: return itanium_ctor_dtor{.ctor = static_cast<itanium_ctor_kind>(part->number)};
      case IC_DTOR: return itanium_ctor_dtor{.dtor = static_cast<itanium_dtor_kind>(part->number)};
      case IC_QUAL_NAME:
      case IC_LOCAL_NAME: part = part->right; break;
      case IC_TYPED_NAME:
      case IC_TEMPLATE: part = part->left; break;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Gives `none` for a destructor as well as for a name that does not parse, so the two cannot be
// told apart here.
itanium_ctor_kind is_itanium_ctor(std::string_view name) {
  return itanium_ctor_dtor_kind(name).value_or(itanium_ctor_dtor{}).ctor;
}

itanium_dtor_kind is_itanium_dtor(std::string_view name) {
  return itanium_ctor_dtor_kind(name).value_or(itanium_ctor_dtor{}).dtor;
}

}  // namespace util
