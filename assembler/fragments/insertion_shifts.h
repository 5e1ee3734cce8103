// How far the writer's expansion of places (insertion.h) moves a stored position: by the bytes that
// relaxation inserted in front of it, as `frag_inserted_before` counts them. Each module that keeps
// positions moves its own through this, once relaxation has ended and while the frags still have
// their places. The sums of each frag's places are taken once, so that a position costs a binary
// search among the places of its frag, and nothing at all in a frag into which nothing was
// inserted, which most are.

#pragma once

#include <cstdint>
#include <vector>

#include "assembler/fragments/frag.h"

namespace kel {

class insertion_shifts {
 public:
  // Takes the places of a frag into which relaxation has inserted bytes.
  void add(const frag& fragment);
  bool empty() const { return sums_.empty(); }

  kel_value before(const frag& fragment, kel_value offset) const {
    return fragment.inserted == 0 ? 0 : look_up(fragment, offset);
  }

  // A position whose frag may be null, which stays where it is.
  void move(const frag* fragment, kel_value& offset) const {
    if (fragment != nullptr && fragment->inserted != 0) offset += look_up(*fragment, offset);
  }

 private:
  kel_value look_up(const frag& fragment, kel_value offset) const;

  // By the number of a place: the sizes of the places of its frag in front of it. They fit, as
  // their sum fits `frag::inserted`.
  std::vector<uint16_t> sums_;
};

}  // namespace kel
