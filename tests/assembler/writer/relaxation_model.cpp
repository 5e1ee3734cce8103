// The relaxer as it was before its passes used an index: each pass visits every frag, in order. It
// asks the writer's own rules for each frag's growth, so that the two differ only in which frags
// they visit.

#include "tests/assembler/writer/relaxation_model.h"

#include "assembler/fragments/subsection.h"
#include "assembler/writer/relaxation.h"
#include "assembler/writer/relaxation_growth.h"

namespace kel {
namespace {

using qiv::qiv_section;

// One section in one sweep.
class SectionRelaxer : FragGrowth {
 public:
  SectionRelaxer(qiv_section& section, uint32_t sweep) : FragGrowth(section, sweep) {}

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
  // Whether anything grew or shrank.
  bool run_pass() {
    bool stretched = false;
    stretch_ = 0;
    for (frag& fragment : frags_) {
      kel_value old_address = fragment.address;
      fragment.address += stretch_;
      fragment.relax_marker = !fragment.relax_marker;
      if (places_growth(fragment, old_address) != 0) stretched = true;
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
};

}  // namespace

bool model_relax_section(qiv_section& section, uint32_t sweep) {
  return SectionRelaxer{section, sweep}.section_relax();
}

}  // namespace kel
