// One section in one sweep of relaxation, in three parts: the plain pass, which visits every frag
// (relaxation.cpp); the index of what the passes after the first need to know, built from the pass
// before (relaxation_frag_index.cpp); and the passes over the index, which visit only the frags
// that can change and give each the address and state that the plain pass would
// (relaxation_indexed_pass.cpp).

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "assembler/fragments/frag.h"
#include "assembler/symbols/operand_walk.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/relaxation_growth.h"
#include "assembler/writer/relaxation_index.h"

namespace qiv {
struct qiv_section;
}

namespace kel::relaxation {

using qiv::qiv_section;

// What the sweeps know of a section. One whose last sweep left sizes that the next would find
// again, while the sections that it reads have not moved since, would change nothing in a sweep.
struct section_record {
  uint64_t relaxed_at = 0;  // in the count of sections relaxed
  uint64_t moved_at = 0;    // when a sweep last changed an address
  bool settled = false;
  std::vector<const qiv_section*> reads;  // other sections whose addresses its sizes read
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

inline bool is_jump(const frag& fragment) {
  return fragment.kind == frag_kind::machine && fragment.subtype < i386_relax_table.size();
}

// One section in one sweep.
class SectionRelaxer : FragGrowth {
 public:
  SectionRelaxer(qiv::qiv_section& section, uint32_t sweep, section_record& record)
      : FragGrowth(section, sweep), record_of_(record) {}

  // Whether another sweep is needed.
  bool section_relax();

 private:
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

  struct distance_scratch {
    std::vector<SpanStabs::span> spans;
    std::vector<uint32_t> straddling;
  };

  struct straddling_search {
    uint32_t from = FragIndex::none;
    uint32_t found = FragIndex::none;
    kel_value stretch = 0;
  };

  // The plain pass, and what a sweep leaves: relaxation.cpp.
  bool keeps_its_size(frag& fragment);
  void note_read(const qiv_section* read);
  void settle_reads();
  void relax_by_index();
  bool run_pass();
  void count_pass();

  // The index: relaxation_frag_index.cpp.
  std::optional<FragIndex> index_frags();
  bool number_frags(index_scratch& scratch) const;
  bool note_for_index(const frag& fragment, uint32_t at, index_scratch& scratch) const;
  static bool find_targets(index_scratch& scratch);
  void index_padding(FragIndex& index) const;
  void index_readers(FragIndex& index);
  static void note_distance(FragIndex& index, uint32_t at,
                            std::span<const PositionLists::pair> reads,
                            distance_scratch& distances);
  bool follows_distance(const frag& fragment) const;
  bool is_label_here(const symbol* sym) const;
  static bool frag_reads(frag& fragment);
  bool is_indexable_branch(const frag& branch) const;

  // The passes over the index: relaxation_indexed_pass.cpp.
  static kel_signed branch_aim(const frag& branch, kel_value target_address);
  static bool branch_in_reach(const frag& branch, kel_value target_address);
  bool run_indexed_pass(FragIndex& index);
  static void note_distance_visit(FragIndex& index, uint32_t at, kel_value stretch_before);
  static bool frag_reads_still(const frag& fragment);
  void note_growth(FragIndex& index, uint32_t at);
  uint32_t next_to_visit(const FragIndex& index, uint32_t from);
  uint32_t next_straddling(const FragIndex& index, uint32_t from);
  void note_indexed_growth(FragIndex& index, uint32_t at, kel_value change, frag_kind kind);
  void show_frag(const FragIndex& index, uint32_t at) const;
  kel_value indexed_growth(FragIndex& index, uint32_t at);
  void show_reads(const FragIndex& index, uint32_t at) const;
  kel_value indexed_places_growth(FragIndex& index, uint32_t at);
  static kel_value label_address_of(const FragIndex& index, uint32_t at);
  kel_value indexed_branch_growth(FragIndex& index, uint32_t at);
  static void show_span(FragIndex& index, uint32_t at);
  int32_t held_back_until(const FragIndex& index, uint32_t at, kel_value target_address);
  void show_addresses(const FragIndex& index);
  void record_pass(const FragIndex& index);

  uint64_t frag_count_ = 0;
  uint64_t passes_left_ = 0;    // in which no branch grows
  bool branch_grew_ = false;    // in this pass
  bool visited_marker_ = true;  // what `relax_marker` is after the first pass

  pass_record record_;
  uint32_t first_growth_ = FragIndex::none;       // in this pass
  uint32_t last_first_growth_ = FragIndex::none;  // in the pass before
  std::vector<uint32_t> visit_next_;              // in the next pass
  std::vector<uint32_t> held_back_;               // in the index, while branches wait
  bool visits_all_ = false;                       // for the rest of the pass
  straddling_search straddling_search_;           // the last in this pass
  section_record& record_of_;
  const qiv_section* last_read_ = nullptr;  // what `note_read` was last given
};

}  // namespace kel::relaxation
