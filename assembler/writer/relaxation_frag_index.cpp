// The index that lets the passes after a section's first visit only the frags that can change: the
// frags numbered in order, their sizes, what each waits for, the branches' targets and spans, and
// what the frags whose sizes follow symbols read. It is built in one walk over the frags and one
// over the branches, from the sizes and states that the pass before left.

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "assembler/debug/dwarf_lines.h"
#include "assembler/fragments/frag_position.h"
#include "assembler/fragments/insertion.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/operand_walk.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/relaxation_section.h"

namespace kel::relaxation {

// What the pass before leaves. None if a frag depends on more than the index follows.
std::optional<FragIndex> SectionRelaxer::index_frags() {
  index_scratch scratch;
  held_back_.clear();  // a new index wakes every branch out of reach
  // For a moment `previous_address` numbers the frags.
  if (!number_frags(scratch) || scratch.frags.back()->address >= max_indexed_size ||
      !find_targets(scratch)) {
    for (size_t i = 0; i < scratch.previous.size(); ++i) {
      scratch.frags[i]->previous_address = scratch.previous[i];
    }
    return std::nullopt;
  }
  const auto count = static_cast<uint32_t>(scratch.frags.size());
  std::optional<FragIndex> index;
  index.emplace(FragIndex{std::move(scratch.frags),
                          {},
                          SizeSums{scratch.sizes},
                          FirstAboveBound{count, scratch.waiting},
                          BranchWaits{count, scratch.out_of_reach},
                          SpanStabs{count, scratch.spans},
                          std::move(scratch.targets)});
  index->sizes = std::move(scratch.sizes);
  if (scratch.has_padding) index_padding(*index);
  if (scratch.may_read_symbols) index_readers(*index);
  for (uint32_t i = 0; i < count; ++i) index->frags[i]->previous_address = scratch.previous[i];
  return index;
}

// False if a frag's growth depends on more than the index follows.
bool SectionRelaxer::number_frags(index_scratch& scratch) const {
  scratch.frags.reserve(frag_count_);
  scratch.previous.reserve(frag_count_);
  scratch.sizes.reserve(frag_count_);
  scratch.jumps.reserve(frag_count_);
  for (frag& fragment : frags_) {
    const auto at = static_cast<uint32_t>(scratch.frags.size());
    if (!note_for_index(fragment, at, scratch)) return false;
    scratch.frags.push_back(&fragment);
    scratch.previous.push_back(std::exchange(fragment.previous_address, at));
    // Nothing lies behind the last frag.
    const frag* next = fragment.next;
    scratch.sizes.push_back(next != nullptr ? next->address - fragment.address : 0);
  }
  return true;
}

// Notes what the index needs of the frag at `at`. False if its growth depends on more than the
// index follows.
bool SectionRelaxer::note_for_index(const frag& fragment, uint32_t at,
                                    index_scratch& scratch) const {
  if (fragment.insertion_count != 0) {
    if (i386_padding_reads(fragment).boundary_power > max_indexed_power) return false;
    scratch.has_padding = true;
  }
  switch (fragment.kind) {
    case frag_kind::fill: return true;
    case frag_kind::align:
    case frag_kind::align_code:
    case frag_kind::align_test:
      if (fragment.offset > max_indexed_power) return false;
      scratch.waiting.emplace_back(at, fragment.offset);
      return true;
    case frag_kind::machine:
      if (!is_indexable_branch(fragment)) return false;
      scratch.jumps.push_back(at);
      return true;
    case frag_kind::org:
      if (fragment.sym == nullptr && fragment.offset >= max_indexed_size) return false;
      scratch.waiting.emplace_back(at, FragIndex::any_stretch);
      scratch.may_read_symbols = true;
      return true;
    case frag_kind::space:
    case frag_kind::nop_space:
    case frag_kind::leb128:
    case frag_kind::cfa_advance:
    case frag_kind::line_advance: scratch.may_read_symbols = true; return true;
    default: return false;
  }
}

// Finds where each branch's target is, what it jumps over, and whether it is out of reach. False
// if a target lies outside the section's chain.
bool SectionRelaxer::find_targets(index_scratch& scratch) {
  const auto count = static_cast<uint32_t>(scratch.frags.size());
  scratch.targets = std::make_unique_for_overwrite<uint32_t[]>(count);
  scratch.spans.reserve(scratch.jumps.size());
  for (const uint32_t i : scratch.jumps) {
    const frag& branch = *scratch.frags[i];
    const frag& destination = *symbol_frag(*branch.sym);
    const kel_value at = destination.previous_address;
    if (at >= count || scratch.frags[at] != &destination) return false;
    scratch.targets[i] = at;
    const relax_table_entry& row = i386_relax_table[branch.subtype];
    if (row.next_state == 0) continue;
    // A growth at the places of a later target in front of its label moves the label too.
    const kel_value label = *symbol_add_number_ptr(*branch.sym);
    const uint32_t end = at > i && destination.insertion_count != 0 ? at + 1 : std::max(i, at);
    if (at != i) scratch.spans.push_back({std::min(i, at), end, i});
    const kel_value target = branch.offset + position_address(destination, label);
    const kel_signed aim = as_signed(target - branch.fixed_end());
    if (aim < row.backward_reach || aim > row.forward_reach) {
      scratch.out_of_reach.push_back(i);
    }
  }
  return true;
}

// Links each frag with places to the jumps whose states they read, and the frag where a group of
// prefixes begins to the others that hold its places.
void SectionRelaxer::index_padding(FragIndex& index) const {
  std::vector<PositionLists::pair> dependents;
  std::vector<PositionLists::pair> followers;
  for (uint32_t i = 0; i < index.count(); ++i) {
    const frag& fragment = *index.frags[i];
    if (fragment.insertion_count == 0) continue;
    index.has_padding = true;
    const padding_reads reads = i386_padding_reads(fragment);
    // An alignment whose fixed part holds places waits for the finer of the two boundaries.
    if (reads.reads_address) {
      index.waiting_for_stretch.set(
          i, std::max<uint32_t>(index.waiting_for_stretch.at(i), reads.boundary_power));
    }
    if (reads.reads_own_jump) dependents.push_back({i, i});
    if (const uint32_t jump = reads.jump != nullptr ? index.place_of(reads.jump) : FragIndex::none;
        jump != FragIndex::none) {
      dependents.push_back({jump, i});
    }
    const uint32_t end = reads.group_end != nullptr ? index.place_of(reads.group_end) : i;
    for (uint32_t at = i + 1; at <= end && end != FragIndex::none; ++at) {
      if (index.frags[at]->insertion_count != 0) followers.push_back({i, at});
    }
  }
  if (!index.has_padding) return;
  index.forced = PositionSet{index.count()};
  index.dependents = PositionLists{index.count(), dependents};
  index.followers = PositionLists{index.count(), followers};
  for (const frag* fragment : record_.to_visit) index.forced.insert(index.place_of(fragment));
  for (const frag* jump : record_.grown_jumps) {
    for (const uint32_t at : index.dependents.of(index.place_of(jump))) index.forced.insert(at);
  }
}

// Finds what the symbols of each frag whose size follows them read in this section.
void SectionRelaxer::index_readers(FragIndex& index) {
  std::vector<PositionLists::pair> reads;
  std::vector<int32_t> in_front;  // made with the first frag that needs them
  std::vector<int32_t> behind;
  distance_scratch distances;
  for (uint32_t i = 0; i < index.count(); ++i) {
    if (!frag_reads(*index.frags[i])) continue;
    index.has_reads = true;
    const size_t first_read = reads.size();
    bool all_here = true;
    for (const frag* read : frag_read_rules::found) {
      const uint32_t at = index.place_of(read);
      if (at == FragIndex::none) {
        // Another section's: it stays where it is. An expression's own symbol has no place.
        all_here = all_here && read == &zero_address_frag;
        continue;
      }
      reads.push_back({i, at});
    }
    const std::span<const PositionLists::pair> found{reads.begin() + first_read, reads.end()};
    if (all_here && !found.empty() && follows_distance(*index.frags[i])) {
      note_distance(index, i, found, distances);
      continue;
    }
    if (!index.has_readers) {
      index.has_readers = true;
      in_front.assign(index.count(), FirstAbove::lowest);
      behind.assign(index.count(), FirstAbove::lowest);
    }
    for (const PositionLists::pair& read : found) {
      int32_t& last = read.member <= i ? in_front[i] : behind[i];
      // A growth at the places of a frag read moves what is read behind them.
      const uint32_t moved_by = read.member + (index.frags[read.member]->insertion_count != 0);
      last = std::max(last, static_cast<int32_t>(moved_by));
    }
  }
  if (!index.has_reads) return;
  index.reads = PositionLists{index.count(), reads};
  if (index.has_readers) {
    index.reads_in_front = FirstAbove{in_front};
    index.reads_behind = FirstAbove{behind};
  }
  if (index.has_distances) {
    index.distance_spans = SpanStabs{index.count(), distances.spans};
    index.straddling = FirstUnlike{std::move(distances.straddling)};
    index.woken.mark_levels();
  }
  const frag* first_growth = record_.first_growth;
  last_first_growth_ = first_growth != nullptr ? index.place_of(first_growth) : FragIndex::none;
}

// A frag whose size follows a distance is visited in the first pass of an index, which has no
// stretch of a pass before to compare with, and then when what it reads moves apart.
void SectionRelaxer::note_distance(FragIndex& index, uint32_t at,
                                   std::span<const PositionLists::pair> reads,
                                   distance_scratch& distances) {
  if (!index.has_distances) {
    index.has_distances = true;
    index.distance_reads.assign(index.count(), 0);
    index.woken = PositionSet{index.count()};
  }
  uint32_t first = reads.front().member;
  uint32_t last = first;
  for (const PositionLists::pair& read : reads) {
    first = std::min(first, read.member);
    last = std::max(last, read.member);
  }
  uint8_t& kind = index.distance_reads[at];
  kind = reads_distance;
  // A growth at the places of the last frag read lies between the reads too.
  const uint32_t end = last + (index.frags[last]->insertion_count != 0);
  if (first != end) {
    kind |= reads_apart;
    distances.spans.push_back({first, end, at});
  }
  if (first <= at && last > at) {
    kind |= reads_both_sides;
    distances.straddling.push_back(at);
  }
  index.woken.insert_unmarked(at);
}

// Whether the frag's size follows only the distance between two places of this section, which
// `frag_reads` has found.
bool SectionRelaxer::follows_distance(const frag& fragment) const {
  switch (fragment.kind) {
    case frag_kind::leb128:
    case frag_kind::cfa_advance: {
      const symbol& sym = *fragment.sym;
      if (symbol_is_mini(sym) || symbol_is_resolved(sym)) return false;
      const expression& value = sym.full->value;
      return value.op == expr_op::subtract && is_label_here(value.add_symbol) &&
             is_label_here(value.op_symbol);
    }
    case frag_kind::line_advance: return true;
    default: return false;
  }
}

bool SectionRelaxer::is_label_here(const symbol* sym) const {
  return sym != nullptr && sym->section == &section_ && symbol_is_constant(*sym) &&
         !symbol_is_resolved(*sym);
}

// Whether the frag's size follows symbols; if so, `frag_read_rules::found` holds what they read.
bool SectionRelaxer::frag_reads(frag& fragment) {
  frag_read_rules::found.clear();
  switch (fragment.kind) {
    case frag_kind::org:
    case frag_kind::space:
    case frag_kind::nop_space:
    case frag_kind::leb128:
    case frag_kind::cfa_advance:
      if (fragment.sym == nullptr) return false;
      OperandWalk<frag_read_rules>::run(*fragment.sym);
      return true;
    case frag_kind::line_advance:
      for (const frag* end : dwarf2_line_frag_ends(fragment)) {
        frag_read_rules::found.push_back(end);
      }
      return true;
    default: return false;
  }
}

// A branch of the table's to a label of this section, which is what `address_so_far` gives.
bool SectionRelaxer::is_indexable_branch(const frag& branch) const {
  if (branch.sym == nullptr) return false;
  symbol& sym = *branch.sym;
  if (sym.section != &section_ || !symbol_is_constant(sym) || symbol_is_resolved(sym)) {
    return false;
  }
  const kel_value addend = branch.offset + *symbol_add_number_ptr(sym);
  return addend + max_indexed_addend < 2 * max_indexed_addend;
}

}  // namespace kel::relaxation
