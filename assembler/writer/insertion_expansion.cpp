// Only bytes move: every position is counted without the inserted bytes, and the frag keeps its
// places to say where each lies (fragments/frag_position.h). The bytes move from the back of the
// frag to the front, one stretch between two places at a time, so that each stretch goes only where
// the bytes have moved out already, or into the room that the frag keeps for its places behind the
// variable part (fragments/frag.cpp).

#include "assembler/writer/insertion_expansion.h"

#include <cstring>

#include "assembler/fragments/insertion.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/target_hooks.h"
#include "object-library/core/file.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

// The bytes of the pattern that are written already. A jump has none: its `variable_size` is the
// relocation that it asks for.
size_t written_pattern_size(const frag& fragment) {
  return fragment.kind == frag_kind::machine ? 0 : fragment.variable_size;
}

void expand(frag& fragment) {
  uint8_t* const bytes = fragment.literal();
  kel_value stretch_end = fragment.fixed_size;
  kel_value shift = fragment.inserted;
  std::memmove(bytes + stretch_end + shift, bytes + stretch_end, written_pattern_size(fragment));
  const std::span<const insertion> places = frag_insertions(fragment);
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    std::memmove(bytes + place->offset + shift, bytes + place->offset, stretch_end - place->offset);
    shift -= place->size;
    stretch_end = place->offset;
  }
  // In order, as the target may tell of each.
  kel_value inserted = 0;
  for (const insertion& place : places) {
    i386_write_insertion(fragment, place, {bytes + place.offset + inserted, place.size});
    inserted += place.size;
  }
}

// A frag into which relaxation inserted nothing only loses its places.
void drop_places(frag& fragment) {
  fragment.insertion_count = 0;
  fragment.first_insertion = 0;
}

}  // namespace

void expand_insertions() {
  if (insertions_made() == 0) return;
  for (qiv::qiv_section& section : output_file->sections()) {
    for (frag& fragment : util::linked(section_first_frag(&section))) {
      if (fragment.insertion_count == 0) continue;
      if (fragment.inserted == 0) {
        drop_places(fragment);
        continue;
      }
      expand(fragment);
      frag_keep_expanded_places(fragment);
    }
  }
}

}  // namespace kel
