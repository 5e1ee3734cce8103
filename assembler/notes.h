// Where names and small records are kept until the end of the run.

#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "utility-library/object_stack.h"

namespace kel {

// Begun before any other module starts.
inline constinit util::object_stack notes_stack;

// A lasting copy, which is followed by a NUL.
inline std::string_view notes_copy(std::string_view text) {
  return {util::object_stack_copy0(notes_stack, text), text.size()};
}

template <typename Record, typename... Arguments>
Record* notes_new(Arguments&&... arguments) {
  return util::object_stack_new<Record>(notes_stack, std::forward<Arguments>(arguments)...);
}

template <typename Record>
std::span<Record> notes_new_array(size_t count) {
  static_assert(std::is_trivially_destructible_v<Record>);
  auto* first =
      reinterpret_cast<Record*>(util::object_stack_alloc(notes_stack, count * sizeof(Record)));
  std::uninitialized_value_construct_n(first, count);
  return {first, count};
}

}  // namespace kel
