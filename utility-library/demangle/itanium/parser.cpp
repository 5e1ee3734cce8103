// What all of the parser shares: its state, the making of components, lists and numbers.

#include "utility-library/demangle/itanium/parser.h"

#include <algorithm>
#include <charconv>

#include "utility-library/characters.h"

namespace util {
namespace {

// However long the name, the stores are no larger than for one of this length.
constexpr size_t longest_provided_for = size_t{1} << 19;

}  // namespace

void itanium_init_info(std::string_view name, demangle_options options,
                       itanium_demangle_state& state) {
  const size_t length = std::min(name.size(), longest_provided_for);
  state.in = NameCursor{name};
  state.options = options;
  state.components.reset(itanium_components_per_byte * length);
  state.substitutions.reset(length);
  state.arguments_owners.reset(length);
  while (state.arguments_owners.add(itanium_arguments_owner::not_yet_known) != nullptr) {
  }
  state.last_name = nullptr;
  state.in_expression = false;
  state.in_conversion = false;
  state.reading_tentatively = false;
  state.function_type_depth = 0;
}

itanium_component* itanium_make_component(itanium_demangle_state& state, itanium_kind kind,
                                          itanium_component* left, itanium_component* right) {
  if (!itanium_operands_suffice(kind, left, right)) return nullptr;
  return state.components.add({.kind = kind, .left = left, .right = right});
}

itanium_component* itanium_make_name(itanium_demangle_state& state, std::string_view text) {
  return text.empty() ? nullptr : state.components.add({.kind = IC_NAME, .text = text});
}

itanium_component* itanium_make_numbered(itanium_demangle_state& state, itanium_kind kind,
                                         std::optional<int32_t> number, itanium_component* left) {
  return number ? state.components.add({.kind = kind, .number = *number, .left = left}) : nullptr;
}

itanium_component* itanium_make_number(itanium_demangle_state& state) {
  // The sign is read here, so that a negative result below can only mean an overflow.
  const bool negative = state.in.accept('n');
  const int32_t magnitude = state.in.peek() != 'n' ? itanium_parse_number(state) : 0;
  if (magnitude < 0) return nullptr;
  return itanium_make_numbered(state, IC_NUMBER, negative ? -magnitude : magnitude);
}

itanium_component* itanium_add_candidate(itanium_demangle_state& state,
                                         itanium_component* component) {
  return component != nullptr && state.substitutions.add(component) != nullptr ? component
                                                                               : nullptr;
}

itanium_component* itanium_closed_by(itanium_demangle_state& state, char terminator,
                                     itanium_component* component) {
  return component != nullptr && state.in.accept(terminator) ? component : nullptr;
}

itanium_component* itanium_parse_list(itanium_demangle_state& state, itanium_kind kind,
                                      ItaniumParser parse_element, FunctionRef<bool()> at_end) {
  itanium_component* list = nullptr;
  for (itanium_component** place = &list; !at_end(); place = &(*place)->right) {
    itanium_component* element = parse_element(state);
    if (element == nullptr) return nullptr;
    *place = itanium_make_component(state, kind, element);
    if (*place == nullptr) return nullptr;
  }
  return list != nullptr ? list : itanium_make_component(state, kind, nullptr);
}

int32_t itanium_parse_number(itanium_demangle_state& state) {
  const bool negative = state.in.accept('n');
  const std::string_view digits = state.in.take_while(is_digit);
  int32_t value = 0;
  const std::errc error = std::from_chars(digits.data(), digits.data() + digits.size(), value).ec;
  if (error == std::errc::result_out_of_range) return -1;
  return negative ? -value : value;
}

std::optional<int32_t> itanium_parse_compact_number(itanium_demangle_state& state) {
  if (state.in.accept('_')) return 0;
  if (state.in.peek() == 'n') return std::nullopt;
  const int32_t number = itanium_parse_number(state);
  if (number < 0 || number == INT32_MAX || !state.in.accept('_')) return std::nullopt;
  return number + 1;
}

bool itanium_parse_discriminator(itanium_demangle_state& state) {
  constexpr int32_t largest_digit = 9;
  if (!state.in.accept('_')) return true;
  const bool is_long_form = state.in.accept('_');
  const int32_t number = itanium_parse_number(state);
  return is_long_form && number > largest_digit ? state.in.accept('_') : number >= 0;
}

}  // namespace util
