// Parses the mangling grammar of the Itanium C++ ABI into components, by recursive descent. Every
// routine reads at the cursor and returns null when it fails. A component is not made of a missing
// operand, so a failure travels up without a test at each step.

#pragma once

#include <optional>

#include "utility-library/demangle/itanium/bounded_store.h"
#include "utility-library/demangle/itanium/component.h"
#include "utility-library/demangle/name_cursor.h"
#include "utility-library/demangle/options.h"

namespace util {

// A longer name needs `DEMANGLE_NO_DEPTH_LIMIT`, and its components lie on the heap.
inline constexpr size_t itanium_length_limit = 1024;
inline constexpr size_t itanium_components_per_byte = 2;

// Deeper than a name within the length limit can go, and safe for the stack.
inline constexpr unsigned itanium_parser_nesting_limit = 4096;

// "sr" has been mangled in two ways that cannot be told apart on the spot. A name that fails after
// the newer form was assumed is parsed again with the older one.
enum class itanium_unresolved_names : int8_t { newer_form_read = -1, older_form, newer_form };

// Whose are the template arguments that follow a parameter in a conversion operator's type.
enum class itanium_arguments_owner : uint8_t { not_yet_known, parameter, enclosing_name };

struct itanium_demangle_state {
  NameCursor in;
  demangle_options options;
  BoundedStore<itanium_component, itanium_components_per_byte * itanium_length_limit> components;
  BoundedStore<itanium_component*, itanium_length_limit> substitutions;
  // By the position of the arguments in the name, as the first reading of them found.
  BoundedStore<itanium_arguments_owner, itanium_length_limit> arguments_owners;
  itanium_component* last_name = nullptr;  // names a constructor or destructor that follows
  bool in_expression = false;
  bool in_conversion = false;
  bool reading_tentatively = false;  // what is read now will be read again
  itanium_unresolved_names unresolved_names = itanium_unresolved_names::newer_form;
  unsigned function_type_depth = 0;
};

// Readies the state for a name. `unresolved_names` is left as it is.
void itanium_init_info(std::string_view name, demangle_options options,
                       itanium_demangle_state& state);

// parser.cpp

itanium_component* itanium_make_component(itanium_demangle_state& state, itanium_kind kind,
                                          itanium_component* left,
                                          itanium_component* right = nullptr);
itanium_component* itanium_make_name(itanium_demangle_state& state, std::string_view text);
// A component that holds a number; null when there is none.
itanium_component* itanium_make_numbered(itanium_demangle_state& state, itanium_kind kind,
                                         std::optional<int32_t> number,
                                         itanium_component* left = nullptr);
// Reads a number into an `IC_NUMBER`.
itanium_component* itanium_make_number(itanium_demangle_state& state);

// Makes the component the next substitution candidate, and returns it.
itanium_component* itanium_add_candidate(itanium_demangle_state& state,
                                         itanium_component* component);
// The component, if `terminator` follows.
itanium_component* itanium_closed_by(itanium_demangle_state& state, char terminator,
                                     itanium_component* component);

using ItaniumParser = itanium_component* (*)(itanium_demangle_state&);

// Chains elements into nodes of `kind` until `at_end`. An empty list is one node without operands.
itanium_component* itanium_parse_list(itanium_demangle_state& state, itanium_kind kind,
                                      ItaniumParser parse_element, FunctionRef<bool()> at_end);

// 0 without digits, and -1 when it is too large.
int32_t itanium_parse_number(itanium_demangle_state& state);
// "_" is 0, "0_" is 1, and so on.
std::optional<int32_t> itanium_parse_compact_number(itanium_demangle_state& state);
bool itanium_parse_discriminator(itanium_demangle_state& state);

// parse_encodings.cpp

itanium_component* itanium_parse_mangled(itanium_demangle_state& state, bool top_level);
itanium_component* itanium_parse_encoding(itanium_demangle_state& state, bool top_level);

// parse_names.cpp

itanium_component* itanium_parse_name(itanium_demangle_state& state);
itanium_component* itanium_parse_prefix(itanium_demangle_state& state, bool add_candidates);
itanium_component* itanium_parse_unqualified_name(itanium_demangle_state& state);
itanium_component* itanium_parse_source_name(itanium_demangle_state& state);
itanium_component* itanium_parse_operator_name(itanium_demangle_state& state);
itanium_component* itanium_parse_substitution(itanium_demangle_state& state, bool in_prefix);

// What follows "_GLOBAL_" and a separator, with which a compiler's own names begin.
std::optional<std::string_view> itanium_after_global_mark(std::string_view name);

// parse_types.cpp

itanium_component* itanium_parse_type(itanium_demangle_state& state);
itanium_component* itanium_parse_bare_function_type(itanium_demangle_state& state,
                                                    bool has_return_type);
itanium_component* itanium_parse_parameters(itanium_demangle_state& state);

// Hangs a chain of qualifiers at `place`, the first one outermost. Returns the place for what they
// qualify.
itanium_component** itanium_parse_qualifiers(itanium_demangle_state& state,
                                             itanium_component** place, bool of_member_function);
std::optional<itanium_kind> itanium_parse_ref_qualifier(itanium_demangle_state& state);

itanium_component* itanium_parse_template_param(itanium_demangle_state& state);
itanium_component* itanium_parse_template_args(itanium_demangle_state& state);
itanium_component* itanium_parse_template_args_body(itanium_demangle_state& state);
itanium_component* itanium_parse_template_arg(itanium_demangle_state& state);
// The name, with its template arguments if any follow.
itanium_component* itanium_with_template_args(itanium_demangle_state& state,
                                              itanium_component* name);

// parse_expressions.cpp

itanium_component* itanium_parse_expression(itanium_demangle_state& state);
itanium_component* itanium_parse_literal(itanium_demangle_state& state);

}  // namespace util
