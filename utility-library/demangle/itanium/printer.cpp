// The printer's output path, its walk over the tree, and the printing of names.

#include "utility-library/demangle/itanium/printer.h"

#include <charconv>
#include <optional>

#include "utility-library/characters.h"
#include "utility-library/demangle/itanium/itanium.h"
#include "utility-library/demangle/name_cursor.h"
#include "utility-library/scoped_value.h"

namespace util {
namespace {

// A template argument may hold a component that is being printed, but only a cycle does so twice.
constexpr uint8_t most_printings_at_once = 2;

void flush(itanium_print_state& state) {
  // The chunk may be full at this point, so its storage needs one character beyond `chunk_size`
  // for the terminator.
  state.chunk[state.chunk_length] = '\0';
  // The callback receives a view of the chunk, which the next output overwrites. Text that is to
  // be kept must be copied during the call.
  state.callback({state.chunk.data(), state.chunk_length});
  state.chunk_length = 0;
  ++state.flush_count;
}

void append_character(itanium_print_state& state, char c) { itanium_append_buffer(state, {&c, 1}); }

// Java writes a character that a symbol cannot hold as "__U", its code in hexadecimal and "_".
std::optional<char> accept_java_escape(NameCursor& in) {
  constexpr int hexadecimal = 16;
  // Remembered because a failed attempt must consume nothing: the characters are then printed as
  // they stand.
  const size_t start = in.position();
  if (!in.accept("__U")) return std::nullopt;
  const std::string_view digits = in.take_while(is_hex_digit);
  uint8_t code = 0;
  const auto parsed =
      std::from_chars(digits.data(), digits.data() + digits.size(), code, hexadecimal);
  // "__U24_" gives "$". More than 8 bits, as in "__U100_", or no digits at all make the conversion
  // fail, and without the closing "_" it is no escape either.
  if (parsed.ec == std::errc{} && in.accept('_')) return static_cast<char>(code);
  in.seek(start);
  return std::nullopt;
}

void print_identifier(itanium_print_state& state, std::string_view identifier) {
  if (!state.is_java()) return itanium_append_buffer(state, identifier);
  if (!state.budget.spend(identifier.size())) return;  // an escape may be long
  for (NameCursor in{identifier}; !in.at_end();) {
    const std::optional<char> escaped = accept_java_escape(in);
    append_character(state, escaped ? *escaped : in.next());
  }
}

// Entities without a name are counted from 1.
void print_ordinal(itanium_print_state& state, const itanium_component& entity) {
  itanium_print(state, "#");
  // The first entity, number 0, prints as "#1}". The brace closes the one that the caller opened.
  itanium_append_number(state, int64_t{entity.number} + 1);
  itanium_print(state, "}");
}

// Where the output stands, so that a caller can tell whether anything was printed since.
struct output_mark {
  // The length alone would not do, since after a flush it can come back to the same value.
  size_t flush_count;
  size_t chunk_length;
};

output_mark mark_output(const itanium_print_state& state) {
  return {state.flush_count, state.chunk_length};
}

bool printed_since(const itanium_print_state& state, output_mark mark) {
  return state.flush_count != mark.flush_count || state.chunk_length != mark.chunk_length;
}

// An element that prints nothing, such as an empty pack, has no separator on either side: none
// follows it, and the one in front of it is taken back.
void print_list(itanium_print_state& state, const itanium_component& list) {
  constexpr std::string_view separator = ", ";
  const output_mark before_element = mark_output(state);
  if (list.left != nullptr) itanium_print(state, list.left);
  // The end of the list needs no separator, and after a failure there is no point in going on.
  if (list.right == nullptr || !state.ok()) return;
  // The element left no text, so the rest of the list takes its place, with no separator between
  // them.
  if (!printed_since(state, before_element)) return itanium_print(state, list.right);

  // The separator stays within the chunk, where it can be taken back.
  if (state.chunk_length + separator.size() > state.chunk_size) flush(state);
  // Kept because print_arguments goes by the last character. If an empty pack follows `b<int>`,
  // the closing ">" must still see a ">" before it in order to add the blank.
  const char last_before = state.last_character;
  itanium_print(state, separator);
  const output_mark before_rest = mark_output(state);
  itanium_print(state, list.right);
  // An unchanged mark also shows that no flush took place, so the separator is still the last text
  // in the chunk. With "int, " the length goes from 5 back to 3.
  if (!printed_since(state, before_rest)) {
    state.chunk_length -= separator.size();
    state.last_character = last_before;
  }
}

void print_lambda(itanium_print_state& state, const itanium_component& lambda) {
  // Makes template parameters print as "auto:1" and so on, since a generic lambda has no argument
  // list to look them up in. The result reads "{lambda(auto:1)#1}".
  const ScopedValue in_parameters{state.in_lambda_parameters, true};
  const ScopedValue no_modifiers{state.modifiers, nullptr};
  itanium_print(state, "{lambda(", lambda.left, ")");
  print_ordinal(state, lambda);
}

// Empty for a kind that is not just a fixed text and its operand.
constexpr std::string_view introduction_of(itanium_kind kind) {
  switch (kind) {
    case IC_VTABLE: return "vtable for ";
    case IC_VTT: return "VTT for ";
    case IC_TYPEINFO: return "typeinfo for ";
    case IC_TYPEINFO_NAME: return "typeinfo name for ";
    case IC_TYPEINFO_FN: return "typeinfo fn for ";
    case IC_THUNK: return "non-virtual thunk to ";
    case IC_VIRTUAL_THUNK: return "virtual thunk to ";
    case IC_COVARIANT_THUNK: return "covariant return thunk to ";
    case IC_JAVA_CLASS: return "java Class for ";
    case IC_JAVA_RESOURCE: return "java resource ";
    case IC_GUARD: return "guard variable for ";
    case IC_TLS_INIT: return "TLS init function for ";
    case IC_TLS_WRAPPER: return "TLS wrapper function for ";
    case IC_HIDDEN_ALIAS: return "hidden alias for ";
    case IC_TRANSACTION_CLONE: return "transaction clone for ";
    case IC_NONTRANSACTION_CLONE: return "non-transaction clone for ";
    case IC_GLOBAL_CONSTRUCTORS: return "global constructors keyed to ";
    case IC_GLOBAL_DESTRUCTORS: return "global destructors keyed to ";
    case IC_TEMPLATE_PARAM_OBJECT: return "template parameter object for ";
    case IC_DTOR: return "~";
    default: return {};
  }
}

void print_by_kind(itanium_print_state& state, const itanium_component& component) {
  itanium_component* const left = component.left;
  itanium_component* const right = component.right;
  // An empty text sends the component on to the switch, so a kind listed in introduction_of never
  // reaches it.
  if (const std::string_view text = introduction_of(component.kind); !text.empty()) {
    return itanium_print(state, text, left);
  }
  switch (component.kind) {
    case IC_NAME: return print_identifier(state, component.text);
    // Not passed through print_identifier, so no Java escape is looked for in this text.
    case IC_STD_SUBSTITUTION: return itanium_print(state, component.text);
    case IC_CHARACTER: return append_character(state, static_cast<char>(component.number));
    case IC_NUMBER: return itanium_append_number(state, component.number);
    case IC_CTOR: return itanium_print(state, left);
    case IC_COMPOUND_NAME: return itanium_print(state, left, right);
    case IC_TAGGED_NAME: return itanium_print(state, left, "[abi:", right, "]");
    case IC_CLONE: return itanium_print(state, left, " [clone ", right, "]");
    case IC_CONSTRUCTION_VTABLE:
      return itanium_print(state, "construction vtable for ", left, "-in-", right);
    case IC_REFERENCE_TEMPORARY:
      return itanium_print(state, "reference temporary #", right, " for ", left);
    case IC_QUAL_NAME:
    case IC_LOCAL_NAME:
      itanium_print(state, left);
      // The separator function returns what remains to be printed, which is not `right` itself
      // when that is a default argument.
      return itanium_print(state, itanium_print_scope_separator(state, right));
    case IC_UNNAMED_TYPE:
      itanium_print(state, "{unnamed type");
      return print_ordinal(state, component);
    case IC_LAMBDA: return print_lambda(state, component);
    case IC_ARGLIST:
    case IC_TEMPLATE_ARGLIST: return print_list(state, component);

    case IC_TEMPLATE: return itanium_print_template_instance(state, component);
    case IC_TEMPLATE_PARAM: return itanium_print_template_param(state, component);
    case IC_CONVERSION: return itanium_print_conversion(state, component);
    case IC_PACK_EXPANSION: return itanium_print_pack_expansion(state, component);

    case IC_OPERATOR:
    case IC_EXTENDED_OPERATOR: return itanium_print_operator_name(state, component);
    case IC_FUNCTION_PARAM:
    case IC_INITIALIZER_LIST:
    case IC_LITERAL:
    case IC_LITERAL_NEG:
    case IC_NULLARY:
    case IC_UNARY:
    case IC_BINARY:
    case IC_TRINARY: return itanium_print_expression(state, component);

    // These have a meaning only to their parents.
    case IC_CAST:
    case IC_BINARY_ARGS:
    case IC_TRINARY_ARG1:
    case IC_TRINARY_ARG2:
    case IC_DEFAULT_ARG: return state.fail();

    case IC_TYPED_NAME: return itanium_print_typed_name(state, component);
    // Kinds not named above count as types, and itanium_print_type treats those it does not know
    // as modifiers of their left child.
    default: return itanium_print_type(state, component);
  }
}

}  // namespace

void itanium_append_buffer(itanium_print_state& state, std::string_view text) {
  // The whole text is charged at once: if the budget does not allow it, none of it is written.
  if (!state.budget.spend(text.size())) return;
  for (const char c : text) {
    // Flushing waits until the next character needs room, so a chunk can stay full. print_list
    // relies on text remaining in the chunk for as long as it fits.
    if (state.chunk_length == state.chunk_size) flush(state);
    state.chunk[state.chunk_length++] = c;
  }
  // Empty text leaves the last character alone; back() on it would be undefined.
  if (!text.empty()) state.last_character = text.back();
}

void itanium_append_number(itanium_print_state& state, int64_t number) {
  itanium_append_buffer(state, std::to_string(number));
}

void itanium_print_component(itanium_print_state& state, const itanium_component* component) {
  // The count covers printings that are still open further up the calls. A component shared by
  // several parents may be printed many times in turn, but not from within itself without end.
  if (component == nullptr || component->times_being_printed == most_printings_at_once) {
    return state.fail();
  }
  const NestingLevel level{state.budget};
  if (!level.ok()) return;
  // The count lives in the tree, so both steps must stay paired: a return between them would make
  // later printings of the component fail. itanium_scope_of_reference reads it too.
  ++component->times_being_printed;
  print_by_kind(state, *component);
  --component->times_being_printed;
}

// Returns the member that the caller still has to print. For a default argument it first prints
// its place, such as "{default arg#1}::", and returns the entity inside. A null member is passed
// back as it is.
itanium_component* itanium_print_scope_separator(itanium_print_state& state,
                                                 itanium_component* member) {
  itanium_append_buffer(state, state.is_java() ? "." : "::");
  if (member == nullptr || !member->is(IC_DEFAULT_ARG)) return member;
  itanium_print(state, "{default arg");
  print_ordinal(state, *member);
  itanium_print(state, "::");
  return member->left;
}

bool itanium_print_callback(demangle_options options, const itanium_component& tree,
                            DemangleCallback callback) {
  itanium_print_state state{options, callback};
  itanium_print_component(state, &tree);
  // Delivers the last, partly filled chunk, also when it is empty or the printing failed. The
  // callback may therefore have received incomplete text, and only the result tells whether it is
  // to be used.
  flush(state);
  return state.ok();
}

}  // namespace util
