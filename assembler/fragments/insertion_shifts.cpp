/*
 * Turns positions in a frag into the number of inserted bytes in front of them: add stores a
 * running sum for each place, and look_up reads one back.
 */
#include "assembler/fragments/insertion_shifts.h"

#include "assembler/fragments/insertion.h"

namespace kel {

void insertion_shifts::add(const frag& fragment) {
  const std::span<const insertion> places = frag_insertions(fragment);
  const size_t first = fragment.first_insertion;
  if (sums_.size() < first + places.size()) sums_.resize(first + places.size());
  uint32_t sum = 0;
  for (size_t index = 0; index < places.size(); ++index) {
    // Stored before the place's own size is added: sizes 2, 3 and 1 give 0, 2 and 5, and
    // fragment.inserted must then be 6.
    sums_[first + index] = static_cast<uint16_t>(sum);
    sum += places[index].size;
  }
  kel_check(sum == fragment.inserted);
}

kel_value insertion_shifts::look_up(const frag& fragment, kel_value offset) const {
  const std::span<const insertion> behind = frag_insertions_from(fragment, offset);
  if (behind.empty()) return fragment.inserted;
  const size_t number = insertion_number_of(fragment, behind.front());
  kel_check(number < sums_.size());
  return sums_[number];
}

}  // namespace kel
