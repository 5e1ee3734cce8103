// Prints a tree of components as source text. The text is staged in a small buffer and handed on in
// chunks. After an error no further component is printed, and the name is refused.

#pragma once

#include <array>
#include <cstddef>
#include <memory_resource>

#include "utility-library/demangle/itanium/component.h"
#include "utility-library/demangle/options.h"
#include "utility-library/demangle/work_budget.h"

namespace util {

// A template whose arguments are in scope. The entries of this stack, and of the next, live in the
// frames of the routines that push them.
struct itanium_print_template {
  const itanium_print_template* next;
  const itanium_component* instance;
};

// A part of a declarator that waits until the type within it says where it goes.
struct itanium_print_modifier {
  itanium_print_modifier* next = nullptr;
  const itanium_component* component = nullptr;
  const itanium_print_template* templates = nullptr;  // as they were when it was pushed
  bool printed = false;
};

// The templates under which a reference to a template parameter was first printed.
struct itanium_saved_scope {
  const itanium_saved_scope* next;
  const itanium_component* reference;
  const itanium_print_template* templates;
};

inline constexpr int32_t itanium_whole_pack = -1;

struct itanium_print_state {
  static constexpr size_t chunk_size = 255;
  static constexpr size_t inline_scope_bytes = 4096;

  itanium_print_state(demangle_options initial_options, DemangleCallback receiver)
      : options(initial_options), callback(receiver) {}

  bool ok() const { return budget.ok(); }
  void fail() { budget.exhaust(); }
  bool is_java() const { return options.has(DEMANGLE_JAVA); }

  demangle_options options;
  WorkBudget budget;

  DemangleCallback callback;
  std::array<char, chunk_size + 1> chunk;
  size_t chunk_length = 0;
  size_t flush_count = 0;
  char last_character = '\0';

  const itanium_print_template* templates = nullptr;
  const itanium_component* current_template = nullptr;  // the innermost that is being printed
  itanium_print_modifier* modifiers = nullptr;
  bool in_lambda_parameters = false;
  int32_t pack_index = 0;

  // Saved scopes come from the array and then from the heap.
  const itanium_saved_scope* saved_scopes = nullptr;
  std::array<std::byte, inline_scope_bytes> scope_bytes;
  std::pmr::monotonic_buffer_resource scope_memory{scope_bytes.data(), scope_bytes.size()};
};

// printer.cpp

void itanium_append_buffer(itanium_print_state& state, std::string_view text);
void itanium_append_number(itanium_print_state& state, int64_t number);
void itanium_print_component(itanium_print_state& state, const itanium_component* component);

// Prints texts and components, one after the other.
template <typename... Pieces>
void itanium_print(itanium_print_state& state, const Pieces&... pieces) {
  const auto print = [&]<typename Piece>(const Piece& piece) {
    if constexpr (std::is_convertible_v<Piece, const itanium_component*>) {
      itanium_print_component(state, piece);
    } else {
      itanium_append_buffer(state, piece);
    }
  };
  (print(pieces), ...);
}

// What goes between a scope and its member. Returns the member, out of any default argument.
itanium_component* itanium_print_scope_separator(itanium_print_state& state,
                                                 itanium_component* member);

// print_templates.cpp

void itanium_print_template_instance(itanium_print_state& state, const itanium_component& instance);
void itanium_print_template_param(itanium_print_state& state, const itanium_component& parameter);
void itanium_print_conversion(itanium_print_state& state, const itanium_component& conversion);
void itanium_print_pack_expansion(itanium_print_state& state, const itanium_component& expansion);

// The argument for a parameter, or its current element if it is a pack. Null is an error.
const itanium_component* itanium_resolve_template_param(itanium_print_state& state,
                                                        const itanium_component& parameter);
// The templates that give meaning to a reference to a template parameter.
const itanium_print_template* itanium_scope_of_reference(itanium_print_state& state,
                                                         const itanium_component& reference);
// The length of the pack that a pattern refers to; 0 without one.
int32_t itanium_pattern_length(itanium_print_state& state, const itanium_component* pattern);

// print_types.cpp

void itanium_print_typed_name(itanium_print_state& state, const itanium_component& typed_name);
void itanium_print_type(itanium_print_state& state, const itanium_component& type);

// print_expressions.cpp

void itanium_print_expression(itanium_print_state& state, const itanium_component& expression);
void itanium_print_subexpr(itanium_print_state& state, const itanium_component* expression);
void itanium_print_operator_name(itanium_print_state& state, const itanium_component& op);

}  // namespace util
