// A position in a section's bytes is a frag and an offset in it. The offset is counted as the
// source put the bytes there, without those that relaxation inserts at the frag's places
// (insertion.h), and it never changes: the writer's expansion moves bytes, not positions, and the
// frag keeps its places, so the one function here still tells how far behind the frag's start a
// position lies. Every address of a position, and every byte of one, is worked out through it:
// there is no stored offset that the expansion could leave behind. During relaxation an address is
// provisional; once the places are expanded, it is final.

#pragma once

#include <optional>

#include "assembler/fragments/frag.h"
#include "assembler/fragments/insertion.h"

namespace kel {

// How far behind the start of its frag a position lies, with the bytes inserted in front of it: a
// position at the offset of a place comes before the place's bytes.
inline kel_value position_in_frag(const frag& fragment, kel_value unexpanded_offset) {
  if (fragment.first_insertion == 0) [[likely]]
    return unexpanded_offset;
  return unexpanded_offset + frag_inserted_before(fragment, unexpanded_offset);
}

inline kel_value position_address(const frag& fragment, kel_value unexpanded_offset) {
  return fragment.address + position_in_frag(fragment, unexpanded_offset);
}

class frag_position {
 public:
  frag_position() = default;
  frag_position(frag* fragment, kel_value unexpanded_offset)
      : fragment(fragment), unexpanded_offset_(unexpanded_offset) {}

  // The position of a byte of the frag as it is now. After the expansion that may lie behind
  // inserted bytes, though not right behind those of a place: its offset stands for the position in
  // front of them.
  static frag_position of_byte(frag& fragment, kel_value byte) {
    return {&fragment, frag_unexpanded_offset(fragment, byte)};
  }

  frag* fragment = nullptr;

  // Without the inserted bytes: only for comparing positions of one frag while the source is read,
  // and for what its bytes were then.
  kel_value unexpanded_offset() const { return unexpanded_offset_; }
  frag_position advanced(kel_value count) const { return {fragment, unexpanded_offset_ + count}; }

  kel_value in_frag() const { return position_in_frag(*fragment, unexpanded_offset_); }
  kel_value address() const { return position_address(*fragment, unexpanded_offset_); }
  uint8_t* byte() const { return fragment->literal() + in_frag(); }

  bool operator==(const frag_position&) const = default;

 private:
  kel_value unexpanded_offset_ = 0;
};

inline std::optional<kel_value> frag_position_distance(frag_position from, frag_position to) {
  return frag_position_distance(*from.fragment, from.unexpanded_offset(), *to.fragment,
                                to.unexpanded_offset());
}

}  // namespace kel
