// The passes over a section's index. Each finds the next frag that can change from the index's
// sets and trees, gives it, and the frags that its growth reads, the addresses that the plain pass
// would, asks the shared rules for its growth, and tells the index what the growth wakes.

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "assembler/fragments/insertion.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/relaxation.h"
#include "assembler/writer/relaxation_section.h"

namespace kel::relaxation {

// The distance that the branch would see now, counted as `frag_relax_by_table` does.
// The branch has the address that the sizes add up to; so has its target, at `target_address`.
kel_signed SectionRelaxer::branch_aim(const frag& branch, kel_value target_address) {
  const kel_value target = branch.offset + *symbol_add_number_ptr(*branch.sym) + target_address;
  return as_signed(target - branch.fixed_end());
}

bool SectionRelaxer::branch_in_reach(const frag& branch, kel_value target_address) {
  const relax_table_entry& row = i386_relax_table[branch.subtype];
  if (row.next_state == 0) return true;
  const kel_signed aim = branch_aim(branch, target_address);
  return aim >= row.backward_reach && aim <= row.forward_reach;
}

// One pass, as `run_pass` would make it, over the frags that can change.
bool SectionRelaxer::run_indexed_pass(FragIndex& index) {
  bool stretched = false;
  stretch_ = 0;
  first_growth_ = FragIndex::none;
  straddling_search_ = {};
  visited_marker_ = !visited_marker_;
  for (const uint32_t at : std::exchange(visit_next_, {})) index.forced.insert(at);
  // A branch that waited sees its target where the pass before left it from now on.
  if (passes_made == waiting_passes) {
    for (const uint32_t at : std::exchange(held_back_, {})) index.branches.wake(at);
  }
  for (uint32_t from = 0;;) {
    const uint32_t at = next_to_visit(index, from);
    if (at == FragIndex::none) break;
    from = at + 1;
    ++relaxation_visits;
    frag& fragment = *index.frags[at];
    const frag_kind kind = fragment.kind;
    show_frag(index, at);
    // The places in the frag grow first, as if they were frags in front of its variable part.
    if (fragment.insertion_count != 0) {
      if (const kel_value change = indexed_places_growth(index, at); change != 0) {
        note_indexed_growth(index, at, change, frag_kind::machine);
        stretched = true;
      }
    }
    const kel_value stretch_before = stretch_;
    const kel_value change = indexed_growth(index, at);
    if (index.has_padding) index.forced.erase(at);
    if (index.has_distances && index.distance_reads[at] != 0) {
      note_distance_visit(index, at, stretch_before);
    }
    if (change != 0) {
      note_indexed_growth(index, at, change, kind);
      stretched = true;
    }
    if (fragment.kind == frag_kind::fill && fragment.insertion_count == 0) {
      index.waiting_for_stretch.set(at, 0);
    }
    if (index.has_readers && !frag_reads_still(fragment)) {
      index.reads_in_front.set(at, FirstAbove::lowest);
      index.reads_behind.set(at, FirstAbove::lowest);
    }
  }
  bounce_.end_pass(as_signed(stretch_));
  last_first_growth_ = first_growth_;
  if (relaxation_pass_observer != nullptr) {
    show_addresses(index);
    relaxation_pass_observer(section_);
  }
  return stretched;
}

// The frag now has the size that its distance gives.
void SectionRelaxer::note_distance_visit(FragIndex& index, uint32_t at, kel_value stretch_before) {
  const uint8_t kind = index.distance_reads[at];
  index.woken.erase(at);
  if ((kind & reads_apart) != 0) index.distance_spans.show(at);
  if ((kind & reads_both_sides) != 0) index.straddling.set(at, stretch_before);
}

// A symbol that was found wrong is dropped, and an `.org` that cannot be met becomes a fill.
bool SectionRelaxer::frag_reads_still(const frag& fragment) {
  return fragment.kind != frag_kind::fill &&
         (fragment.sym != nullptr || fragment.kind == frag_kind::line_advance);
}

void SectionRelaxer::note_growth(FragIndex& index, uint32_t at) {
  if (first_growth_ == FragIndex::none) first_growth_ = at;
  const auto far = static_cast<kel_signed>(max_indexed_size);
  if (as_signed(stretch_) >= far || as_signed(stretch_) <= -far) visits_all_ = true;
  // The branches over this frag see a new distance: those behind it in this pass.
  index.spans.stab(at, [&](uint32_t owner) { index.branches.wake(owner); });
  // Those of the distances over it: behind it in this pass, in front of it in the next.
  if (index.has_distances) {
    index.distance_spans.stab(at, [&](uint32_t owner) { index.woken.insert(owner); });
  }
  if (!index.has_padding || !is_jump(*index.frags[at])) return;
  for (const uint32_t reader : index.dependents.of(at)) {
    if (reader > at) {
      index.forced.insert(reader);
    } else {
      visit_next_.push_back(reader);
    }
  }
}

uint32_t SectionRelaxer::next_to_visit(const FragIndex& index, uint32_t from) {
  if (visits_all_) return from < index.count() ? from : FragIndex::none;
  uint32_t next = index.branches.find(from, as_signed(stretch_));
  if (stretch_ != 0) {
    next = std::min(next, index.waiting_for_stretch.find(
                              from, static_cast<uint32_t>(std::countr_zero(stretch_))));
  }
  if (index.has_padding) next = std::min(next, index.forced.find(from));
  if (index.has_readers) {
    if (first_growth_ != FragIndex::none) {
      next = std::min(next, index.reads_in_front.find(from, static_cast<int32_t>(first_growth_)));
    }
    if (last_first_growth_ != FragIndex::none) {
      next =
          std::min(next, index.reads_behind.find(from, static_cast<int32_t>(last_first_growth_)));
    }
  }
  if (index.has_distances) {
    next = std::min(next, index.woken.find(from));
    next = std::min(next, next_straddling(index, from));
  }
  return next;
}

// What the search found last holds until the stretch changes or the pass passes it, and only a
// growth changes the stretch.
uint32_t SectionRelaxer::next_straddling(const FragIndex& index, uint32_t from) {
  straddling_search& last = straddling_search_;
  if (from < last.from || from > last.found || stretch_ != last.stretch) {
    last = {from, index.straddling.find(from, stretch_), stretch_};
  }
  return last.found;
}

void SectionRelaxer::note_indexed_growth(FragIndex& index, uint32_t at, kel_value change,
                                         frag_kind kind) {
  index.sizes[at] += change;
  index.sums.add(at, change);
  stretch_ += change;
  bounce_.note_growth(kind, as_signed(stretch_));
  note_growth(index, at);
}

// Gives the frag, and those that its growth reads, the addresses that `run_pass` would.
void SectionRelaxer::show_frag(const FragIndex& index, uint32_t at) const {
  frag& fragment = *index.frags[at];
  fragment.address = index.sums.before(at);
  fragment.relax_marker = visited_marker_;
  if (index.has_reads) show_reads(index, at);
}

// Once the frag's places have grown, the stretch counts them, and the old address seen from its
// variable part lies as far back.
kel_value SectionRelaxer::indexed_growth(FragIndex& index, uint32_t at) {
  frag& fragment = *index.frags[at];
  const kel_value old_address = fragment.address - stretch_;
  switch (fragment.kind) {
    case frag_kind::machine: return indexed_branch_growth(index, at);
    case frag_kind::align:
    case frag_kind::align_code:
    case frag_kind::align_test: return alignment_growth(fragment, old_address);
    case frag_kind::fill: return 0;
    default:
      if (fragment.next != nullptr) fragment.next->address = index.sums.before(at + 1) - stretch_;
      return growth(fragment, old_address);
  }
}

void SectionRelaxer::show_reads(const FragIndex& index, uint32_t at) const {
  for (const uint32_t read : index.reads.of(at)) {
    index.frags[read]->address = index.sums.before(read) - (read > at ? stretch_ : 0);
  }
}

kel_value SectionRelaxer::indexed_places_growth(FragIndex& index, uint32_t at) {
  for (const uint32_t follower : index.followers.of(at)) index.forced.insert(follower);
  return i386_relax_insertions(*index.frags[at]);
}

// Where the branch's label is now: in its frag, behind what the frag's places have taken in front
// of it.
kel_value SectionRelaxer::label_address_of(const FragIndex& index, uint32_t at) {
  const frag& destination = *index.frags[index.targets[at]];
  const kel_value label = *symbol_add_number_ptr(*index.frags[at]->sym);
  return index.sums.before(index.targets[at]) + frag_inserted_before(destination, label);
}

kel_value SectionRelaxer::indexed_branch_growth(FragIndex& index, uint32_t at) {
  frag& branch = *index.frags[at];
  const uint32_t target_at = index.targets[at];
  const kel_value label_address = label_address_of(index, at);
  if (branch_in_reach(branch, label_address)) {
    index.branches.settle(at);
    show_span(index, at);
    return 0;
  }
  frag& destination = *index.frags[target_at];
  const bool visited = target_at <= at;
  destination.address = index.sums.before(target_at) - (visited ? 0 : stretch_);
  destination.relax_marker = visited ? visited_marker_ : !visited_marker_;
  const kel_value change = i386_generic_table_relax_frag(&section_, branch, as_signed(stretch_));
  if (change != 0) branch_grew_ = true;
  index.branches.hold(at,
                      change == 0 ? held_back_until(index, at, label_address) : FirstAbove::lowest);
  show_span(index, at);
  return change;
}

// Once visited, a branch that may still grow hears of the growths over its span again.
void SectionRelaxer::show_span(FragIndex& index, uint32_t at) {
  if (i386_relax_table[index.frags[at]->subtype].next_state != 0 && index.targets[at] != at) {
    index.spans.show(at);
  }
}

// A branch out of reach that did not grow: a stretch ahead of it made its target in a later
// region look nearer. Once the stretch is below this, it will grow.
int32_t SectionRelaxer::held_back_until(const FragIndex& index, uint32_t at,
                                        kel_value target_address) {
  const frag& branch = *index.frags[at];
  const relax_table_entry& row = i386_relax_table[branch.subtype];
  const kel_signed aim = branch_aim(branch, target_address);
  const bool later_region =
      index.targets[at] > at && index.frags[index.targets[at]]->region != branch.region;
  if (!later_region || !branches_wait()) return FirstAbove::highest;
  held_back_.push_back(at);
  return aim > row.forward_reach ? aim - row.forward_reach : 1;
}

// Gives every frag the address that the sizes add up to, and the marker of a visit in this pass.
// A frag that a bounce inserted is counted in the size of the alignment in front of it.
void SectionRelaxer::show_addresses(const FragIndex& index) {
  kel_value address = 0;
  for (size_t i = 0; i < index.frags.size(); ++i) {
    index.frags[i]->address = address;
    index.frags[i]->relax_marker = visited_marker_;
    address += index.sizes[i];
  }
  for (frag* extra : inserted_) {
    extra->address = extra->next->address - extra->offset * extra->variable_size;
    extra->relax_marker = visited_marker_;
  }
}

// What the pass leaves to the next index.
void SectionRelaxer::record_pass(const FragIndex& index) {
  record_ = {};
  if (first_growth_ != FragIndex::none) record_.first_growth = index.frags[first_growth_];
  for (const uint32_t at : std::exchange(visit_next_, {})) {
    record_.to_visit.push_back(index.frags[at]);
  }
  inserted_.clear();
}

}  // namespace kel::relaxation
