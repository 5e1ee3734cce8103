// A copy of the relaxer as it was before its passes used an index: each pass visits every frag.

#include "tests/assembler/writer/relaxation_model.h"

#include <algorithm>

#include "assembler/config/x86/hooks.h"
#include "assembler/debug/advance_shrinking.h"
#include "assembler/debug/dwarf_lines.h"
#include "assembler/directives/leb128_data.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/resolution.h"
#include "assembler/writer/relaxation.h"
#include "utility-library/format.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

using qiv::qiv_section;

// Until this sweep a wrong size may only mean that a later section has no addresses yet.
constexpr uint32_t first_reporting_sweep = 2;
constexpr uint32_t max_sweeps = 1000;

[[noreturn]] void report_endless_loop(const qiv_section& section) {
  kel_fatal(
      "Infinite loop encountered whilst attempting to compute the addresses of symbols in "
      "section %s",
      section.name);
}

// A branch changes its state only once, so sizes that settle at all need about one pass per frag.
uint64_t max_passes(uint64_t frags) {
  constexpr uint64_t passes_per_frag = 2;
  constexpr uint64_t spare_passes = 1000;
  return std::min(frags * frags, passes_per_frag * frags + spare_passes);
}

kel_value padding_at(const frag& alignment, kel_value address) {
  return alignment_padding(address + alignment.fixed_size, alignment.offset, alignment.subtype);
}

// A LEB128 number that measures across an alignment can grow while the padding shrinks, and then
// shrink while it grows, for ever. This recognises passes in which only such pairs changed.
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

// One section in one sweep.
class SectionRelaxer {
 public:
  SectionRelaxer(qiv_section& section, uint32_t sweep)
      : section_(section), frags_(section_first_frag(&section)), sweep_(sweep) {}

  // Whether another sweep is needed.
  bool section_relax() {
    subseg_change(&section_, 0);
    for (uint64_t passes_left = max_passes(assign_first_addresses()); run_pass();) {
      if (--passes_left == 0) report_endless_loop(section_);
    }
    for (frag& fragment : frags_) {
      if (fragment.previous_address != fragment.address) unsettled_ = true;
      fragment.previous_address = fragment.address;
    }
    return unsettled_;
  }

 private:
  // Returns the number of frags.
  uint64_t assign_first_addresses() {
    kel_value address = 0;
    uint64_t count = 0;
    for (frag& fragment : frags_) {
      fragment.region = region_;
      fragment.relax_marker = false;
      fragment.address = address;
      address = fragment.fixed_end();  // read first: the estimate may add to the fixed part
      address += first_size(fragment);
      ++count;
    }
    return count;
  }

  kel_value first_size(frag& fragment) {
    switch (fragment.kind) {
      case frag_kind::fill: return fragment.offset * fragment.variable_size;
      case frag_kind::align:
      case frag_kind::align_code:
      case frag_kind::align_test: ++region_; return first_padding(fragment);
      case frag_kind::org: ++region_; return 0;
      case frag_kind::space:
      case frag_kind::nop_space: return 0;
      case frag_kind::machine:
        if (fragment.sym != nullptr) resolve_symbol_value(*fragment.sym);
        return md_estimate_frag_size(fragment, &section_);
      case frag_kind::leb128: return fragment.offset = 1;
      case frag_kind::cfa_advance: return eh_frame_estimate_size_before_relax(fragment);
      case frag_kind::line_advance: return dwarf2_line_frag_size(fragment);
      default: kel_bad_case(fragment.kind);
    }
  }

  static kel_value first_padding(const frag& alignment) {
    const kel_value padding = padding_at(alignment, alignment.address);
    const kel_value excess = padding % alignment.variable_size;
    if (excess != 0) report_uneven_padding(alignment, padding);
    return padding - excess;
  }

  // Whether anything grew or shrank.
  bool run_pass() {
    bool stretched = false;
    stretch_ = 0;
    for (frag& fragment : frags_) {
      const kel_value old_address = fragment.address;
      fragment.address += stretch_;
      fragment.relax_marker = !fragment.relax_marker;
      if (fragment.kind == frag_kind::fill) continue;
      ++relaxation_visits;
      const frag_kind kind = fragment.kind;
      if (const kel_value change = growth(fragment, old_address); change != 0) {
        stretch_ += change;
        stretched = true;
        bounce_.note_growth(kind, as_signed(stretch_));
      }
    }
    bounce_.end_pass(as_signed(stretch_));
    if (relaxation_pass_observer != nullptr) relaxation_pass_observer(section_);
    return stretched;
  }

  // The frags behind this one still have the addresses of the pass before.
  kel_value growth(frag& fragment, kel_value old_address) {
    switch (fragment.kind) {
      case frag_kind::machine:
        return i386_generic_table_relax_frag(&section_, fragment, as_signed(stretch_));
      case frag_kind::align:
      case frag_kind::align_code:
      case frag_kind::align_test: return alignment_growth(fragment, old_address);
      case frag_kind::org: return org_growth(fragment, old_gap(fragment, old_address));
      case frag_kind::space:
      case frag_kind::nop_space: return space_growth(fragment, old_gap(fragment, old_address));
      case frag_kind::leb128: return leb128_growth(fragment);
      case frag_kind::cfa_advance: return eh_frame_relax_frag(fragment);
      case frag_kind::line_advance: return dwarf2_line_frag_relax(fragment);
      default: kel_bad_case(fragment.kind);
    }
  }

  static kel_value old_gap(const frag& fragment, kel_value old_address) {
    return fragment.next->address - old_address - fragment.fixed_size;
  }

  kel_value alignment_growth(frag& alignment, kel_value old_address) {
    const kel_value padding = padding_at(alignment, alignment.address);
    kel_value change = padding - padding_at(alignment, old_address);
    if (as_signed(change) < 0 && bounce_.is_bouncing()) {
      frag& extra = insert_whole_unit(alignment);
      change += extra.offset * extra.variable_size;
      extra.address = alignment.fixed_end() + padding - stretch_ - change;
    }
    return change;
  }

  // Ends a bounce: with one more unit of padding the number stays large enough to keep its size.
  frag& insert_whole_unit(frag& alignment) const {
    const kel_value unit = kel_value{1} << alignment.offset;
    const uint16_t size = unit % alignment.variable_size == 0 ? alignment.variable_size : 1;
    frag& extra = frag_insert_fill(alignment, section_info_of(&section_)->first_chain->store, size);
    std::copy_n(alignment.variable_part(), size, extra.variable_part());
    extra.variable_size = size;
    extra.offset = unit / size;
    extra.region = alignment.region;
    extra.relax_marker = !alignment.relax_marker;
    return extra;
  }

  // Whether a size that makes no sense should be reported now. If not, it gets another sweep.
  bool is_hopeless() {
    unsettled_ = unsettled_ || sweep_ < first_reporting_sweep;
    return sweep_ >= first_reporting_sweep;
  }

  kel_value org_growth(frag& org, kel_value gap) {
    const kel_value target = org.offset + (org.sym != nullptr ? S_GET_VALUE(*org.sym) : 0);
    if (as_signed(org.fixed_end()) <= as_signed(target)) return target - org.fixed_end() - gap;
    if (is_hopeless()) {
      kel_error_where(org.where(), "attempt to move .org backwards");
      org.kind = frag_kind::fill;
      org.offset = gap;
    }
    return 0;
  }

  kel_value space_growth(frag& space, kel_value gap) {
    if (space.sym == nullptr) return 0;
    const kel_value amount = S_GET_VALUE(*space.sym);
    if (S_GET_SEGMENT(*space.sym) != absolute_section) {
      kel_error_where(space.where(), ".space, .nops or .fill specifies non-absolute value");
      space.sym = nullptr;
    } else if (as_signed(amount) >= 0) {
      return amount - gap;
    } else if (is_hopeless()) {
      kel_warn_where(space.where(), ".space, .nops or .fill with negative value, ignored");
      space.sym = nullptr;
    }
    return 0;
  }

  static kel_value leb128_growth(frag& number) {
    const kel_value size = leb128_size(resolve_symbol_value(*number.sym), number.subtype != 0);
    return size - std::exchange(number.offset, size);
  }

  qiv_section& section_;
  util::LinkedRange<frag> frags_;
  uint32_t sweep_;
  uint32_t region_ = 0;
  kel_value stretch_ = 0;  // the sum of the growths so far in this pass
  BounceWatch bounce_;
  bool unsettled_ = false;
};

}  // namespace

bool model_relax_section(qiv_section& section, uint32_t sweep) {
  return SectionRelaxer{section, sweep}.section_relax();
}

}  // namespace kel
