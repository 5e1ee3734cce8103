#include "assembler/fragments/insertion_shifts.h"

#include <algorithm>

#include "assembler/fragments/insertion.h"

namespace kel {

void insertion_shifts::add(const frag& fragment) {
  const std::span<const insertion> places = frag_insertions(fragment);
  const size_t first = fragment.first_insertion;
  if (sums_.size() < first + places.size()) sums_.resize(first + places.size());
  uint32_t sum = 0;
  for (size_t index = 0; index < places.size(); ++index) {
    sums_[first + index] = static_cast<uint16_t>(sum);
    sum += places[index].size;
  }
  kel_check(sum == fragment.inserted);
}

kel_value insertion_shifts::look_up(const frag& fragment, kel_value offset) const {
  const std::span<const insertion> places = frag_insertions(fragment);
  const auto behind = std::partition_point(places.begin(), places.end(),
                                           [&](const insertion& at) { return at.offset < offset; });
  if (behind == places.end()) return fragment.inserted;
  const size_t number = fragment.first_insertion + static_cast<size_t>(behind - places.begin());
  kel_check(number < sums_.size());
  return sums_[number];
}

}  // namespace kel
