// Sweeps the sections until no address moves, and passes over each section until no frag in it
// grows. This file holds the sweeps, the plain pass, which visits every frag, and what a sweep
// leaves for the next; the passes after the first go by an index, built from the pass before.

#include "assembler/writer/relaxation.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "assembler/debug/dwarf_lines.h"
#include "assembler/fragments/frag_position.h"
#include "assembler/fragments/insertion.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/shortcuts.h"
#include "assembler/symbols/operand_walk.h"
#include "assembler/symbols/resolution.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/relaxation_section.h"
#include "object-library/core/file.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

using qiv::qiv_section;
using relaxation::section_record;

constexpr uint32_t max_sweeps = 1000;

std::unordered_set<const frag*> unevenly_padded;

std::unordered_map<const qiv_section*, section_record> section_records;
uint64_t sections_relaxed = 0;

bool reads_moved(const section_record& record) {
  return std::any_of(record.reads.begin(), record.reads.end(), [&](const qiv_section* read) {
    const auto found = section_records.find(read);
    return found != section_records.end() && found->second.moved_at > record.relaxed_at;
  });
}

// What `S_GET_VALUE` gives, sooner: each pass asks this of each branch, and nearly always of a
// label.
kel_value address_so_far(symbol& sym, const qiv_section* section) {
  const bool is_label =
      sym.section == section && symbol_is_constant(sym) && !symbol_is_resolved(sym);
  if (!is_label) return S_GET_VALUE(sym);
  const frag& home = *symbol_frag(sym);
  const kel_value offset = *symbol_add_number_ptr(sym);
  return position_address(home, offset);
}

}  // namespace

namespace relaxation {

// Whether another sweep is needed.
bool SectionRelaxer::section_relax() {
  subseg_change(&section_, 0);
  frag_count_ = assign_first_addresses();
  passes_left_ = max_passes(frag_count_, symbol_readers_);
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

// Whether the next sweep would give the frag the size that it has, and then find no growth in
// it, as the last pass did: its first size is its size, and what it reads of other sections is
// noted in the record.
bool SectionRelaxer::keeps_its_size(frag& fragment) {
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
void SectionRelaxer::note_read(const qiv_section* read) {
  if (read == last_read_) return;
  last_read_ = read;
  if (read != &section_ && section_is_normal(read)) record_of_.reads.push_back(read);
}

void SectionRelaxer::settle_reads() {
  std::vector<const qiv_section*>& reads = record_of_.reads;
  const auto by_id = [](const qiv_section* a, const qiv_section* b) { return a->id < b->id; };
  std::sort(reads.begin(), reads.end(), by_id);
  reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
}

// The passes after the first, which visit every frag on the plain road. A pass that inserts a
// frag needs a new index behind it.
void SectionRelaxer::relax_by_index() {
  while (!plain_road(shortcut::relaxation_frag_index)) {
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

// Whether anything grew or shrank.
bool SectionRelaxer::run_pass() {
  bool stretched = false;
  stretch_ = 0;
  record_ = {};
  for (frag& fragment : frags_) {
    kel_value old_address = fragment.address;
    fragment.address += stretch_;
    fragment.relax_marker = !fragment.relax_marker;
    if (places_growth(fragment, old_address) != 0) {
      stretched = true;
      if (record_.first_growth == nullptr) record_.first_growth = &fragment;
    }
    if (fragment.kind == frag_kind::fill) continue;
    ++relaxation_visits;
    const frag_kind kind = fragment.kind;
    if (const kel_value change = growth(fragment, old_address); change != 0) {
      stretch_ += change;
      stretched = true;
      bounce_.note_growth(kind, as_signed(stretch_));
      if (record_.first_growth == nullptr) record_.first_growth = &fragment;
      if (is_jump(fragment)) {
        record_.grown_jumps.push_back(&fragment);
        branch_grew_ = true;
      }
    }
  }
  bounce_.end_pass(as_signed(stretch_));
  if (relaxation_pass_observer != nullptr) relaxation_pass_observer(section_);
  return stretched;
}

void SectionRelaxer::count_pass() {
  if (std::exchange(branch_grew_, false)) return;
  if (--passes_left_ == 0) report_endless_loop(section_);
}

}  // namespace relaxation

using relaxation::SectionRelaxer;

bool relax_section(qiv_section& section, uint32_t sweep) {
  section_record& record = section_records[&section];
  if (sweep == 0) {
    record = {};
  } else if (record.settled && !reads_moved(record) &&
             !plain_road(shortcut::relaxation_settled_section)) {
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
    // between them absorbs the growth. So a branch waits while what lies in front of it moves, and
    // keeps the short form where the alignment takes up the move; but not for long, or the waits
    // of one branch behind another would take a pass each.
    const frag& destination = *symbol_frag(*fragment.sym);
    if (stretch != 0 && destination.relax_marker != fragment.relax_marker &&
        S_GET_SEGMENT(*fragment.sym) == section) {
      if (stretch < 0 || destination.region == fragment.region || !branches_wait()) {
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
