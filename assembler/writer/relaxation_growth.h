// How one frag grows in a pass of relaxation. Every way of passing over a section, whichever frags
// it visits, asks these rules, so that they all give each frag the same size and state.

#pragma once

#include <cstdint>
#include <vector>

#include "assembler/fragments/frag.h"
#include "utility-library/linked_range.h"

namespace qiv {
struct qiv_section;
}

namespace kel {

[[noreturn]] void report_endless_loop(const qiv::qiv_section& section);

// The passes in which no branch grows that a section may take before it is given up. Alignments and
// padding follow from what lies in front of them, and settle in the pass after it does; a frag
// whose size reads symbols may wait a pass for each such frag that it reads through. A pass in
// which a branch grows is not counted, since branches only grow, and each a step or two.
uint64_t max_passes(uint64_t frags, uint64_t symbol_readers);

// The passes that a sweep has made over the section that it relaxes, which every way of passing
// counts as it ends a pass.
inline constinit uint32_t passes_made = 0;

// In its first passes over a section, a branch to a later region waits while what lies in front of
// it moves (`frag_relax_by_table`). Real code settles well within them.
inline constexpr uint32_t waiting_passes = 32;
inline bool branches_wait() { return passes_made < waiting_passes; }

// The padding that an alignment frag needs at that address.
kel_value padding_at(const frag& alignment, kel_value address);

// A LEB128 number that measures across an alignment can grow while the padding shrinks, and then
// shrink while it grows, for ever. This recognises passes in which only such pairs changed. Every
// way of passing over a section ends each pass here, which counts it in `passes_made`.
class BounceWatch {
 public:
  void note_growth(frag_kind kind, kel_signed stretch) {
    if (kind == frag_kind::leb128 || (kind == frag_kind::align && inside_pair() && stretch == 0)) {
      ++halves_;
    } else {
      *this = {};
    }
  }

  void end_pass(kel_signed stretch) {
    ++passes_made;
    if (stretch == 0 && halves_ != 0 && !inside_pair()) {
      ++passes_;
    } else {
      *this = {};
    }
  }

  bool is_bouncing() const { return inside_pair() && passes_ >= 2; }

 private:
  bool inside_pair() const { return halves_ % 2 != 0; }

  uint32_t halves_ = 0;
  uint32_t passes_ = 0;
};

// The first sizes of a section's frags, and the growth of each frag in a pass. A pass sets
// `stretch_` to the sum of the growths in front of the frag that it asks.
class FragGrowth {
 protected:
  FragGrowth(qiv::qiv_section& section, uint32_t sweep);

  // Returns the number of frags.
  uint64_t assign_first_addresses();
  kel_value first_size(frag& fragment);
  static bool reads_symbols(const frag& fragment);
  // A label whose resolution would change nothing before the values are final.
  static bool is_placed_label(const symbol& sym);
  static kel_value first_padding(const frag& alignment);
  // The places inside the frag grow first, as frags in front of its variable part would: the
  // stretch counts them, and `old_address` moves back by them.
  kel_value places_growth(frag& fragment, kel_value& old_address);
  // The frags behind this one still have the addresses of the pass before. Of a frag with places
  // inside it, `old_address` is moved back by what they grew in this pass, so that the variable
  // part sees its old place.
  kel_value growth(frag& fragment, kel_value old_address);
  static kel_value old_gap(const frag& fragment, kel_value old_address);
  kel_value alignment_growth(frag& alignment, kel_value old_address);
  // Ends a bounce: with one more unit of padding the number stays large enough to keep its size.
  frag& insert_whole_unit(frag& alignment) const;
  // Whether a size that makes no sense should be reported now. If not, it gets another sweep.
  bool is_hopeless();
  kel_value org_growth(frag& org, kel_value gap);
  kel_value space_growth(frag& space, kel_value gap);
  static kel_value leb128_growth(frag& number);

  qiv::qiv_section& section_;
  util::LinkedRange<frag> frags_;
  uint32_t sweep_;
  uint32_t region_ = 0;
  uint64_t symbol_readers_ = 0;  // frags whose sizes follow symbols
  kel_value stretch_ = 0;        // the sum of the growths so far in this pass
  BounceWatch bounce_;
  bool unsettled_ = false;
  std::vector<frag*> inserted_;  // by a bounce, in this pass
};

}  // namespace kel
