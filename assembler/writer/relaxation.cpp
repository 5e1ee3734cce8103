#include "assembler/writer/relaxation.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assembler/config/x86/hooks.h"
#include "assembler/debug/advance_shrinking.h"
#include "assembler/debug/dwarf_lines.h"
#include "assembler/directives/leb128_data.h"
#include "assembler/driver/output_file.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/operand_walk.h"
#include "assembler/symbols/resolution.h"
#include "assembler/writer/relaxation_index.h"
#include "object-library/core/file.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

using qiv::qiv_section;

// Until this sweep a wrong size may only mean that a later section has no addresses yet.
constexpr uint32_t first_reporting_sweep = 2;
constexpr uint32_t max_sweeps = 1000;

std::unordered_set<const frag*> unevenly_padded;

// What the sweeps know of a section. One whose last sweep left sizes that the next would find
// again, while the sections that it reads have not moved since, would change nothing in a sweep.
struct section_record {
  uint64_t relaxed_at = 0;  // in the count of sections relaxed
  uint64_t moved_at = 0;    // when a sweep last changed an address
  bool settled = false;
  std::vector<const qiv_section*> reads;  // other sections whose addresses its sizes read
};

std::unordered_map<const qiv_section*, section_record> section_records;
uint64_t sections_relaxed = 0;

bool reads_moved(const section_record& record) {
  return std::any_of(record.reads.begin(), record.reads.end(), [&](const qiv_section* read) {
    const auto found = section_records.find(read);
    return found != section_records.end() && found->second.moved_at > record.relaxed_at;
  });
}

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

// What `S_GET_VALUE` gives, sooner: each pass asks this of each branch, and nearly always of a
// label.
kel_value address_so_far(symbol& sym, const qiv_section* section) {
  const bool is_label =
      sym.section == section && symbol_is_constant(sym) && !symbol_is_resolved(sym);
  return is_label ? symbol_frag(sym)->address + *symbol_add_number_ptr(sym) : S_GET_VALUE(sym);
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

// The branches to visit: those that any stretch may push out of reach, and those held back, which
// one below a bound will.
class BranchWaits {
 public:
  BranchWaits() : BranchWaits(0, {}) {}
  BranchWaits(uint32_t count, std::span<const uint32_t> out_of_reach)
      : until_(count, out_of_reach, FirstAbove::highest) {}

  void wake(uint32_t at) { until_.set(at, FirstAbove::highest); }
  void settle(uint32_t at) { until_.set(at, FirstAbove::lowest); }
  void hold(uint32_t at, int32_t until) { until_.set(at, until); }

  uint32_t find(uint32_t from, kel_signed stretch) const { return until_.find(from, stretch); }

 private:
  FirstAbove until_;  // visited while the stretch is below the value
};

// What the passes after the first need to know of a section to visit only the frags that can
// change. A frag's growth depends on its state, on its own address before and in this pass, on a
// branch's target, and on the addresses that its symbols read. Whatever a pass does not visit would
// give no growth:
// - an alignment whose addresses differ by a multiple of its boundary; an `.org` that did not move;
// - a branch whose distance, by the sizes that it sees, is in reach of its state; or one that the
//   stretch in front of it holds back: a target in a later region keeps its address of the pass
//   before, so a branch that has moved by at least `held_back_until` sees it nearer than it is;
// - the padding before a branch, or the first frag of a group of prefixes, that moved by a multiple
//   of the boundary, while its branch kept its state in the pass before; the group's other frags
//   while the first was not visited;
// - a frag whose size follows symbols (LEB128 numbers, advances, `.space` and `.org` of a symbol),
//   while no frag that they read has moved since it was last asked. A pass shows it the new address
//   of a frag in front of it, and the one of the pass before behind it. So a growth in front of the
//   last frag that it reads in front of it moves what it sees in this pass, and a growth in front
//   of the last that it reads behind it moves what it sees in the next;
// - a frag whose size follows only the distance between two places of the section (a LEB128
//   difference, an advance), which no move of both changes: while no growth lies between the first
//   and the last frag that it reads, and, if it reads frags both in front of it and behind, while
//   the stretch at it is the one of the pass before. Those in front move by the stretch of this
//   pass, those behind by that of the pass before, and the distance by the difference.
struct FragIndex {
  // The `waiting_for_stretch` value of a frag that any stretch can change.
  static constexpr uint32_t any_stretch = FirstAboveBound::bounds;
  static constexpr uint32_t none = FirstAbove::none;

  std::vector<frag*> frags;
  std::vector<kel_value> sizes;
  SizeSums sums;
  FirstAboveBound waiting_for_stretch;  // visited when the stretch has fewer trailing zeros
  BranchWaits branches;
  SpanStabs spans;                      // what each branch jumps over
  std::unique_ptr<uint32_t[]> targets;  // of each branch, and nothing at other frags

  // Padding and prefix frags: visited in this pass when in the set.
  bool has_padding = false;
  PositionSet forced;
  PositionLists dependents;  // of a jump: the frags that read its state
  PositionLists followers;   // of the first frag of a group of prefixes: the others

  // Frags whose size follows symbols: the whole list of what they read; of those whose size follows
  // more than a distance, the last frag that they read in front of them, or at them, and the last
  // behind them.
  bool has_reads = false;
  bool has_readers = false;
  FirstAbove reads_in_front{0, FirstAbove::lowest};
  FirstAbove reads_behind{0, FirstAbove::lowest};
  PositionLists reads;

  // Frags whose size follows a distance: what they read, those that a growth between their reads
  // has woken, and of those that read on both sides the stretch at them in their last visit.
  bool has_distances = false;
  std::vector<uint8_t> distance_reads;  // of each frag, a set of `distance_read` bits
  PositionSet woken;
  SpanStabs distance_spans;
  FirstUnlike straddling;

  uint32_t count() const { return static_cast<uint32_t>(frags.size()); }

  // The place of a frag of the section, or `none`, while `previous_address` numbers the frags.
  uint32_t place_of(const frag* fragment) const {
    const kel_value at = fragment->previous_address;
    return at < frags.size() && frags[at] == fragment ? at : none;
  }
};

// What a frag whose size follows a distance reads.
enum distance_read : uint8_t {
  reads_distance = 1,
  reads_apart = 2,       // more than one frag, so that a growth can lie between them
  reads_both_sides = 4,  // frags in front of it, or at it, and behind it
};

// What a pass leaves for the index that is built behind it.
struct pass_record {
  frag* first_growth = nullptr;
  std::vector<frag*> grown_jumps;  // whose padding reads their state in the next pass
  std::vector<frag*> to_visit;     // in the next pass
};

// Collects the frags whose addresses the value of a symbol reads: those of its labels, and of every
// symbol that its value is made of.
struct frag_read_rules {
  using result = bool;

  static inline std::vector<const frag*> found;
  static inline std::vector<const qiv_section*> sections;  // of the symbols

  static std::optional<bool> known(symbol& sym) {
    if (symbol_is_resolved(sym) || sym.state.has(SYMBOL_RESOLVING)) return true;
    if (!symbol_is_constant(sym)) return std::nullopt;
    note(sym);
    return true;
  }

  static expression enter(symbol& sym) { return with_operands_only(sym.full->value); }

  static bool leave(symbol& sym, const expression&, bool, bool) {
    note(sym);
    return true;
  }

  static void note(const symbol& sym) {
    found.push_back(symbol_frag(sym));
    sections.push_back(sym.section);
  }
};

// Sections larger than this, or addends and boundaries beyond these, keep every pass: the index
// compares addresses as signed distances, which those could make wrap. A pass that stretches as
// far visits every frag after that.
constexpr kel_value max_indexed_size = kel_value{1} << 28;
constexpr kel_value max_indexed_addend = kel_value{1} << 24;
constexpr uint32_t max_indexed_power = 24;

bool is_jump(const frag& fragment) {
  return fragment.kind == frag_kind::machine && fragment.subtype < i386_relax_table.size();
}

// One section in one sweep.
class SectionRelaxer {
 public:
  SectionRelaxer(qiv_section& section, uint32_t sweep, section_record& record)
      : section_(section),
        frags_(section_first_frag(&section)),
        sweep_(sweep),
        record_of_(record) {}

  // Whether another sweep is needed.
  bool section_relax() {
    subseg_change(&section_, 0);
    frag_count_ = assign_first_addresses();
    passes_left_ = max_passes(frag_count_);
    if (run_pass()) {
      count_pass();
      relax_by_index();
    }
    bool keeps_sizes = true;
    record_of_.reads.clear();
    for (frag& fragment : frags_) {
      if (fragment.previous_address != fragment.address) unsettled_ = true;
      fragment.previous_address = fragment.address;
      keeps_sizes = keeps_sizes && keeps_its_size(fragment);
    }
    settle_reads();
    record_of_.settled = keeps_sizes;
    return unsettled_;
  }

 private:
  // Whether the next sweep would give the frag the size that it has, and then find no growth in
  // it, as the last pass did: its first size is its size, and what it reads of other sections is
  // noted in the record.
  bool keeps_its_size(frag& fragment) {
    switch (fragment.kind) {
      case frag_kind::leb128:
        if (fragment.offset != 1) return false;
        [[fallthrough]];
      case frag_kind::cfa_advance:
        frag_read_rules::sections.clear();
        OperandWalk<frag_read_rules>::run(*fragment.sym);
        for (const qiv_section* read : frag_read_rules::sections) note_read(read);
        return true;
      case frag_kind::line_advance: note_read(dwarf2_line_frag_code_section(fragment)); return true;
      case frag_kind::fill: return true;
      case frag_kind::align:
      case frag_kind::align_code:
      case frag_kind::align_test: {
        if (fragment.next == nullptr) return false;
        const kel_value padding = padding_at(fragment, fragment.address);
        const kel_value first = padding - padding % fragment.variable_size;
        return fragment.next->address - fragment.fixed_end() == first;
      }
      case frag_kind::space:
      case frag_kind::nop_space: return fragment.sym == nullptr;
      case frag_kind::machine: return !is_jump(fragment) || is_indexable_branch(fragment);
      default: return false;
    }
  }

  // Most frags that read another section read the same as the frag before. The others may read
  // as many sections as there are, so the list is made unique once, at the end.
  void note_read(const qiv_section* read) {
    if (read == last_read_) return;
    last_read_ = read;
    if (read != &section_ && section_is_normal(read)) record_of_.reads.push_back(read);
  }

  void settle_reads() {
    std::vector<const qiv_section*>& reads = record_of_.reads;
    const auto by_id = [](const qiv_section* a, const qiv_section* b) { return a->id < b->id; };
    std::sort(reads.begin(), reads.end(), by_id);
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
  }

  // The passes after the first. A pass that inserts a frag needs a new index behind it.
  void relax_by_index() {
    for (;;) {
      std::optional<FragIndex> index = index_frags();
      if (!index) break;
      bool stretched = false;
      while ((stretched = run_indexed_pass(*index))) {
        count_pass();
        if (!inserted_.empty() || visits_all_) break;
      }
      show_addresses(*index);
      if (!stretched) return;
      record_pass(*index);
      if (visits_all_) break;
    }
    while (run_pass()) count_pass();
  }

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
        if (fragment.sym != nullptr && !is_placed_label(*fragment.sym)) {
          resolve_symbol_value(*fragment.sym);
        }
        return md_estimate_frag_size(fragment, &section_);
      case frag_kind::leb128: return fragment.offset = 1;
      case frag_kind::cfa_advance: return eh_frame_estimate_size_before_relax(fragment);
      case frag_kind::line_advance: return dwarf2_line_frag_size(fragment);
      default: kel_bad_case(fragment.kind);
    }
  }

  // A label whose resolution would change nothing before the values are final.
  static bool is_placed_label(const symbol& sym) {
    return symbol_is_constant(sym) && !symbol_is_resolved(sym) && sym.section != expression_section;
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
    record_ = {};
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
        if (record_.first_growth == nullptr) record_.first_growth = &fragment;
        if (is_jump(fragment)) record_.grown_jumps.push_back(&fragment);
      }
    }
    bounce_.end_pass(as_signed(stretch_));
    if (relaxation_pass_observer != nullptr) relaxation_pass_observer(section_);
    return stretched;
  }

  void count_pass() {
    if (--passes_left_ == 0) report_endless_loop(section_);
  }

  // What the pass before leaves. None if a frag depends on more than the index follows.
  std::optional<FragIndex> index_frags() {
    index_scratch scratch;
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

  // What the index is made of, gathered in one walk over the frags and one over the branches.
  struct index_scratch {
    std::vector<frag*> frags;
    std::vector<kel_value> previous;  // the frags' `previous_address`
    std::vector<kel_value> sizes;
    std::vector<std::pair<uint32_t, uint32_t>> waiting;  // frags, and the powers of two they read
    std::vector<uint32_t> out_of_reach;
    std::vector<uint32_t> jumps;
    std::unique_ptr<uint32_t[]> targets;
    std::vector<SpanStabs::span> spans;
    bool has_padding = false;
    bool may_read_symbols = false;
  };

  // False if a frag's growth depends on more than the index follows.
  bool number_frags(index_scratch& scratch) const {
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
  bool note_for_index(const frag& fragment, uint32_t at, index_scratch& scratch) const {
    switch (fragment.kind) {
      case frag_kind::fill: return true;
      case frag_kind::align:
      case frag_kind::align_code:
      case frag_kind::align_test:
        if (fragment.offset > max_indexed_power) return false;
        scratch.waiting.emplace_back(at, fragment.offset);
        return true;
      case frag_kind::machine:
        if (is_jump(fragment)) {
          if (!is_indexable_branch(fragment)) return false;
          scratch.jumps.push_back(at);
        } else {
          if (i386_padding_reads(fragment).boundary_power > max_indexed_power) return false;
          scratch.has_padding = true;
        }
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
  static bool find_targets(index_scratch& scratch) {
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
      if (at != i) scratch.spans.push_back({std::min(i, at), std::max(i, at), i});
      const kel_value target =
          branch.offset + *symbol_add_number_ptr(*branch.sym) + destination.address;
      const kel_signed aim = as_signed(target - branch.fixed_end());
      if (aim < row.backward_reach || aim > row.forward_reach) {
        scratch.out_of_reach.push_back(i);
      }
    }
    return true;
  }

  // Links each padding frag to the jump whose state it reads, and the first frag of each group of
  // prefixes to the others.
  void index_padding(FragIndex& index) const {
    std::vector<PositionLists::pair> dependents;
    std::vector<PositionLists::pair> followers;
    for (uint32_t i = 0; i < index.count(); ++i) {
      const frag& fragment = *index.frags[i];
      if (fragment.kind != frag_kind::machine || is_jump(fragment)) continue;
      index.has_padding = true;
      const padding_reads reads = i386_padding_reads(fragment);
      if (reads.reads_address) {
        index.waiting_for_stretch.set(i, reads.boundary_power);
      }
      if (const uint32_t jump =
              reads.jump != nullptr ? index.place_of(reads.jump) : FragIndex::none;
          jump != FragIndex::none) {
        dependents.push_back({jump, i});
      }
      const uint32_t end = reads.group_end != nullptr ? index.place_of(reads.group_end) : i;
      for (uint32_t at = i + 1; at < end && end != FragIndex::none; ++at) {
        if (index.frags[at]->kind == frag_kind::machine) followers.push_back({i, at});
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
  void index_readers(FragIndex& index) {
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
        last = std::max(last, static_cast<int32_t>(read.member));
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

  struct distance_scratch {
    std::vector<SpanStabs::span> spans;
    std::vector<uint32_t> straddling;
  };

  // A frag whose size follows a distance is visited in the first pass of an index, which has no
  // stretch of a pass before to compare with, and then when what it reads moves apart.
  static void note_distance(FragIndex& index, uint32_t at,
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
    if (first != last) {
      kind |= reads_apart;
      distances.spans.push_back({first, last, at});
    }
    if (first <= at && last > at) {
      kind |= reads_both_sides;
      distances.straddling.push_back(at);
    }
    index.woken.insert_unmarked(at);
  }

  // Whether the frag's size follows only the distance between two places of this section, which
  // `frag_reads` has found.
  bool follows_distance(const frag& fragment) const {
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

  bool is_label_here(const symbol* sym) const {
    return sym != nullptr && sym->section == &section_ && symbol_is_constant(*sym) &&
           !symbol_is_resolved(*sym);
  }

  // Whether the frag's size follows symbols; if so, `frag_read_rules::found` holds what they read.
  static bool frag_reads(frag& fragment) {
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
  bool is_indexable_branch(const frag& branch) const {
    if (branch.sym == nullptr) return false;
    symbol& sym = *branch.sym;
    if (sym.section != &section_ || !symbol_is_constant(sym) || symbol_is_resolved(sym)) {
      return false;
    }
    const kel_value addend = branch.offset + *symbol_add_number_ptr(sym);
    return addend + max_indexed_addend < 2 * max_indexed_addend;
  }

  static bool is_alignment(frag_kind kind) {
    return kind == frag_kind::align || kind == frag_kind::align_code ||
           kind == frag_kind::align_test;
  }

  // The distance that the branch would see now, counted as `frag_relax_by_table` does.
  // The branch has the address that the sizes add up to; so has its target, at `target_address`.
  static kel_signed branch_aim(const frag& branch, kel_value target_address) {
    const kel_value target = branch.offset + *symbol_add_number_ptr(*branch.sym) + target_address;
    return as_signed(target - branch.fixed_end());
  }

  static bool branch_in_reach(const frag& branch, kel_value target_address) {
    const relax_table_entry& row = i386_relax_table[branch.subtype];
    if (row.next_state == 0) return true;
    const kel_signed aim = branch_aim(branch, target_address);
    return aim >= row.backward_reach && aim <= row.forward_reach;
  }

  // One pass, as `run_pass` would make it, over the frags that can change.
  bool run_indexed_pass(FragIndex& index) {
    bool stretched = false;
    stretch_ = 0;
    first_growth_ = FragIndex::none;
    straddling_search_ = {};
    visited_marker_ = !visited_marker_;
    for (const uint32_t at : std::exchange(visit_next_, {})) index.forced.insert(at);
    for (uint32_t from = 0;;) {
      const uint32_t at = next_to_visit(index, from);
      if (at == FragIndex::none) break;
      from = at + 1;
      ++relaxation_visits;
      frag& fragment = *index.frags[at];
      const frag_kind kind = fragment.kind;
      const kel_value stretch_before = stretch_;
      const kel_value change = indexed_growth(index, at);
      if (index.has_padding) index.forced.erase(at);
      if (index.has_distances && index.distance_reads[at] != 0) {
        note_distance_visit(index, at, stretch_before);
      }
      if (change != 0) {
        index.sizes[at] += change;
        index.sums.add(at, change);
        stretch_ += change;
        stretched = true;
        bounce_.note_growth(kind, as_signed(stretch_));
        note_growth(index, at);
      }
      if (fragment.kind == frag_kind::fill) index.waiting_for_stretch.set(at, 0);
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
  static void note_distance_visit(FragIndex& index, uint32_t at, kel_value stretch_before) {
    const uint8_t kind = index.distance_reads[at];
    index.woken.erase(at);
    if ((kind & reads_apart) != 0) index.distance_spans.show(at);
    if ((kind & reads_both_sides) != 0) index.straddling.set(at, stretch_before);
  }

  // A symbol that was found wrong is dropped, and an `.org` that cannot be met becomes a fill.
  static bool frag_reads_still(const frag& fragment) {
    return fragment.kind != frag_kind::fill &&
           (fragment.sym != nullptr || fragment.kind == frag_kind::line_advance);
  }

  void note_growth(FragIndex& index, uint32_t at) {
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

  uint32_t next_to_visit(const FragIndex& index, uint32_t from) {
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
  uint32_t next_straddling(const FragIndex& index, uint32_t from) {
    straddling_search& last = straddling_search_;
    if (from < last.from || from > last.found || stretch_ != last.stretch) {
      last = {from, index.straddling.find(from, stretch_), stretch_};
    }
    return last.found;
  }

  // Gives the frag, and those that its growth reads, the addresses that `run_pass` would.
  kel_value indexed_growth(FragIndex& index, uint32_t at) {
    frag& fragment = *index.frags[at];
    fragment.address = index.sums.before(at);
    fragment.relax_marker = visited_marker_;
    const kel_value old_address = fragment.address - stretch_;
    if (index.has_reads) show_reads(index, at);
    switch (fragment.kind) {
      case frag_kind::machine:
        return is_jump(fragment) ? indexed_branch_growth(index, at)
                                 : indexed_padding_growth(index, at);
      case frag_kind::align:
      case frag_kind::align_code:
      case frag_kind::align_test: return alignment_growth(fragment, old_address);
      case frag_kind::fill: return 0;
      default:
        if (fragment.next != nullptr) fragment.next->address = index.sums.before(at + 1) - stretch_;
        return growth(fragment, old_address);
    }
  }

  void show_reads(const FragIndex& index, uint32_t at) const {
    for (const uint32_t read : index.reads.of(at)) {
      index.frags[read]->address = index.sums.before(read) - (read > at ? stretch_ : 0);
    }
  }

  kel_value indexed_padding_growth(FragIndex& index, uint32_t at) {
    for (const uint32_t follower : index.followers.of(at)) index.forced.insert(follower);
    return i386_generic_table_relax_frag(&section_, *index.frags[at], as_signed(stretch_));
  }

  kel_value indexed_branch_growth(FragIndex& index, uint32_t at) {
    frag& branch = *index.frags[at];
    const uint32_t target_at = index.targets[at];
    const kel_value target_address = index.sums.before(target_at);
    if (branch_in_reach(branch, target_address)) {
      index.branches.settle(at);
      show_span(index, at);
      return 0;
    }
    frag& destination = *index.frags[target_at];
    const bool visited = target_at <= at;
    destination.address = target_address - (visited ? 0 : stretch_);
    destination.relax_marker = visited ? visited_marker_ : !visited_marker_;
    const kel_value change = i386_generic_table_relax_frag(&section_, branch, as_signed(stretch_));
    index.branches.hold(
        at, change == 0 ? held_back_until(index, at, target_address) : FirstAbove::lowest);
    show_span(index, at);
    return change;
  }

  // Once visited, a branch that may still grow hears of the growths over its span again.
  static void show_span(FragIndex& index, uint32_t at) {
    if (i386_relax_table[index.frags[at]->subtype].next_state != 0 && index.targets[at] != at) {
      index.spans.show(at);
    }
  }

  // A branch out of reach that did not grow: a stretch ahead of it made its target in a later
  // region look nearer. Once the stretch is below this, it will grow.
  static int32_t held_back_until(const FragIndex& index, uint32_t at, kel_value target_address) {
    const frag& branch = *index.frags[at];
    const relax_table_entry& row = i386_relax_table[branch.subtype];
    const kel_signed aim = branch_aim(branch, target_address);
    const bool later_region =
        index.targets[at] > at && index.frags[index.targets[at]]->region != branch.region;
    if (!later_region) return FirstAbove::highest;
    return aim > row.forward_reach ? aim - row.forward_reach : 1;
  }

  // Gives every frag the address that the sizes add up to, and the marker of a visit in this pass.
  // A frag that a bounce inserted is counted in the size of the alignment in front of it.
  void show_addresses(const FragIndex& index) {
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
  void record_pass(const FragIndex& index) {
    record_ = {};
    if (first_growth_ != FragIndex::none) record_.first_growth = index.frags[first_growth_];
    for (const uint32_t at : std::exchange(visit_next_, {})) {
      record_.to_visit.push_back(index.frags[at]);
    }
    inserted_.clear();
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
      inserted_.push_back(&extra);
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
  uint64_t frag_count_ = 0;
  uint64_t passes_left_ = 0;
  bool visited_marker_ = true;  // what `relax_marker` is after the first pass
  BounceWatch bounce_;
  bool unsettled_ = false;

  pass_record record_;
  uint32_t first_growth_ = FragIndex::none;       // in this pass
  uint32_t last_first_growth_ = FragIndex::none;  // in the pass before
  std::vector<uint32_t> visit_next_;              // in the next pass
  std::vector<frag*> inserted_;                   // by a bounce, in this pass
  bool visits_all_ = false;                       // for the rest of the pass
  struct straddling_search {
    uint32_t from = FragIndex::none;
    uint32_t found = FragIndex::none;
    kel_value stretch = 0;
  } straddling_search_;  // the last in this pass
  section_record& record_of_;
  const qiv_section* last_read_ = nullptr;  // what `note_read` was last given
};

}  // namespace

bool relax_section(qiv_section& section, uint32_t sweep) {
  section_record& record = section_records[&section];
  if (sweep == 0) {
    record = {};
  } else if (record.settled && !reads_moved(record)) {
    // Its one pass would leave every frag where it is.
    if (relaxation_pass_observer != nullptr) relaxation_pass_observer(section);
    return false;
  }
  const bool changed = SectionRelaxer{section, sweep, record}.section_relax();
  record.relaxed_at = ++sections_relaxed;
  if (changed) record.moved_at = record.relaxed_at;
  return changed;
}

void relax_sections() {
  for (uint32_t sweep = 0;; ++sweep) {
    bool changed = false;
    for (qiv_section& section : output_file->sections()) {
      if (section_first_frag(&section) == nullptr) continue;
      if (!relax_section(section, sweep)) continue;
      if (sweep == max_sweeps) report_endless_loop(section);
      changed = true;
    }
    if (!changed) return;
  }
}

kel_signed frag_relax_by_table(const qiv_section* section, frag& fragment, kel_signed stretch) {
  const relax_table_entry& start = i386_relax_table[fragment.subtype];
  if (start.next_state == 0) return 0;

  kel_value target = fragment.offset;
  if (fragment.sym != nullptr) {
    target += address_so_far(*fragment.sym, section);
    // A target that this pass has yet to visit will move as the branch did, unless an alignment
    // between them absorbs the growth.
    const frag& destination = *symbol_frag(*fragment.sym);
    if (stretch != 0 && destination.relax_marker != fragment.relax_marker &&
        S_GET_SEGMENT(*fragment.sym) == section) {
      if (stretch < 0 || destination.region == fragment.region) {
        target += stretch;
      } else if (target < fragment.fixed_end()) {
        return 0;
      }
    }
  }

  const kel_signed aim = as_signed(target - fragment.fixed_end());
  const relax_table_entry* row = &start;
  while (row->next_state != 0 && (aim < row->backward_reach || aim > row->forward_reach)) {
    fragment.subtype = row->next_state;
    row = &i386_relax_table[row->next_state];
  }
  return row->length - start.length;
}

void report_uneven_padding(const frag& fragment, kel_value padding) {
  if (!unevenly_padded.insert(&fragment).second) return;
  constexpr util::FormatText one = "alignment padding (%lu byte) not a multiple of %ld";
  constexpr util::FormatText several = "alignment padding (%lu bytes) not a multiple of %ld";
  const util::FormatText text = padding == 1 ? one : several;
  kel_error_where(fragment.where(), text, padding, fragment.variable_size);
}

}  // namespace kel
