// What a target keeps in every frag with a variable part, and in every place where relaxation may
// insert bytes (insertion.h). The core only holds these bytes and copies them with their frag or
// place; what they mean is the target's, which sees them as a type of its own that must fit them.

#pragma once

#include <cstddef>
#include <type_traits>

namespace kel {

// With every byte zero, the target's data is in its first state.
template <size_t Size, size_t Alignment>
struct target_payload {
  alignas(Alignment) std::byte bytes[Size]{};
};

using frag_target_payload = target_payload<1, 1>;
using insertion_target_payload = target_payload<12, 4>;

// The payload as the target's type `T`, which holds plain data only, and whose first state has
// every byte zero. Such an object comes to be with the bytes that hold it, and is copied with
// them. The pointer is not laundered: that would hide from the compiler what each store may
// change, and cost the hottest loops of relaxation a load for every field that they read again.
template <typename T, size_t Size, size_t Alignment>
T& target_payload_as(target_payload<Size, Alignment>& payload) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static_assert(sizeof(T) <= Size && alignof(T) <= Alignment, "the target's data fits the payload");
  return *reinterpret_cast<T*>(payload.bytes);
}

template <typename T, size_t Size, size_t Alignment>
const T& target_payload_as(const target_payload<Size, Alignment>& payload) {
  return target_payload_as<T>(const_cast<target_payload<Size, Alignment>&>(payload));
}

}  // namespace kel
