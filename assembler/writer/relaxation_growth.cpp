/*
 * Sets the starting size of a section's frags and works out how much a frag grows or shrinks when
 * a relaxation pass asks about it. First sizes come from one walk in chain order, in which
 * addresses add up. After that, growth picks a rule by frag kind and returns the change in size,
 * not the size itself. Changes are unsigned, so a shrink wraps around and is read back through
 * as_signed. The rules share stretch_, the bounce watch and the unsettled flag, and they rely on
 * the frag behind still holding its address from the previous pass.
 */
#include "assembler/writer/relaxation_growth.h"

#include <algorithm>
#include <utility>

#include "assembler/debug/advance_shrinking.h"
#include "assembler/debug/dwarf_lines.h"
#include "assembler/fragments/leb128_encoding.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/resolution.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/relaxation.h"

namespace kel {
namespace {

using qiv::qiv_section;

// Until this sweep a wrong size may only mean that a later section has no addresses yet.
constexpr uint32_t first_reporting_sweep = 2;

}  // namespace

void report_endless_loop(const qiv_section& section) {
  kel_fatal(
      "Infinite loop encountered whilst attempting to compute the addresses of symbols in "
      "section %s",
      section.name);
}

uint64_t max_passes(uint64_t frags, uint64_t symbol_readers) {
  constexpr uint64_t passes_per_reader = 2;
  constexpr uint64_t spare_passes = 1000;
  // The square bounds small sections and the reader count large ones: 10 frags get at most 100
  // passes, while 1000 frags with 50 symbol readers get 2 * 50 + 1000 = 1100.
  return std::min(frags * frags, passes_per_reader * symbol_readers + spare_passes);
}

kel_value padding_at(const frag& alignment, kel_value address) {
  return alignment_padding(address + alignment.fixed_size + alignment.inserted, alignment.offset,
                           alignment.subtype);
}

FragGrowth::FragGrowth(qiv_section& section, uint32_t sweep)
    : section_(section), frags_(section_first_frag(&section)), sweep_(sweep) {}

uint64_t FragGrowth::assign_first_addresses() {
  kel_value address = 0;
  uint64_t count = 0;
  // The counter is global, so it must restart here, or branches_wait would count passes made over
  // another section.
  passes_made = 0;
  for (frag& fragment : frags_) {
    fragment.region = region_;
    fragment.relax_marker = false;
    // Must be stored before first_size runs, because first_padding reads it.
    fragment.address = address;
    if (fragment.insertion_count != 0) i386_estimate_insertions(fragment);
    address = fragment.fixed_end();  // read first: the estimate may add to the fixed part
    address += first_size(fragment);
    ++count;
    if (reads_symbols(fragment)) ++symbol_readers_;
  }
  return count;
}

kel_value FragGrowth::first_size(frag& fragment) {
  switch (fragment.kind) {
    case frag_kind::fill: return fragment.offset * fragment.variable_size;
    case frag_kind::align:
    case frag_kind::align_code:
    // The frag already took its own region in assign_first_addresses, so the new number applies
    // only to the frags behind it.
    case frag_kind::align_test: ++region_; return first_padding(fragment);
    case frag_kind::org: ++region_; return 0;
    case frag_kind::space:
    case frag_kind::nop_space: return 0;
    case frag_kind::machine:
      if (fragment.sym != nullptr && !is_placed_label(*fragment.sym)) {
        resolve_symbol_value(*fragment.sym);
      }
      return md_estimate_frag_size(fragment, &section_);
    // For a LEB128 frag, offset holds the current size in bytes, which leb128_growth later
    // compares against.
    case frag_kind::leb128: return fragment.offset = 1;
    case frag_kind::cfa_advance: return eh_frame_estimate_size_before_relax(fragment);
    case frag_kind::line_advance: return dwarf2_line_frag_size(fragment);
    default: kel_bad_case(fragment.kind);
  }
}

bool FragGrowth::reads_symbols(const frag& fragment) {
  switch (fragment.kind) {
    case frag_kind::org:
    case frag_kind::space:
    case frag_kind::nop_space: return fragment.sym != nullptr;
    case frag_kind::leb128:
    case frag_kind::cfa_advance:
    case frag_kind::line_advance: return true;
    default: return false;
  }
}

bool FragGrowth::is_placed_label(const symbol& sym) {
  return symbol_is_constant(sym) && !symbol_is_resolved(sym) && sym.section != expression_section;
}

kel_value FragGrowth::first_padding(const frag& alignment) {
  const kel_value padding = padding_at(alignment, alignment.address);
  // Padding is made of whole patterns: 7 bytes with a 2-byte pattern leave an excess of 1, which
  // is reported, and 6 bytes are used.
  const kel_value excess = padding % alignment.variable_size;
  if (excess != 0) report_uneven_padding(alignment, padding);
  return padding - excess;
}

kel_value FragGrowth::growth(frag& fragment, kel_value old_address) {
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

kel_value FragGrowth::places_growth(frag& fragment, kel_value& old_address) {
  if (fragment.insertion_count == 0) return 0;
  const kel_value change = i386_relax_insertions(fragment);
  old_address -= change;
  if (change != 0) {
    stretch_ += change;
    // Noted as machine growth, which clears the bounce watch, since more than a number and an
    // alignment changed in this pass.
    bounce_.note_growth(frag_kind::machine, as_signed(stretch_));
  }
  return change;
}

kel_value FragGrowth::old_gap(const frag& fragment, kel_value old_address) {
  // Needs a frag behind this one. With the next frag at 120, an old address of 100 and 8 fixed
  // bytes, the gap is 12; if inserted rises by 2, old_address has dropped to 98 and the gap is
  // still 12.
  return fragment.next->address - old_address - fragment.fixed_size - fragment.inserted;
}

kel_value FragGrowth::alignment_growth(frag& alignment, kel_value old_address) {
  const kel_value padding = padding_at(alignment, alignment.address);
  kel_value change = padding - padding_at(alignment, old_address);
  if (as_signed(change) < 0 && bounce_.is_bouncing()) {
    frag& extra = insert_whole_unit(alignment);
    // With 4-byte alignment and padding falling from 3 to 0, the change of -3 becomes +1. A whole
    // unit leaves what follows aligned.
    change += extra.offset * extra.variable_size;
    // An address in terms of the previous pass: adding stretch_ and this change gives the place
    // right behind the new padding.
    extra.address = alignment.fixed_end() + padding - stretch_ - change;
    inserted_.push_back(&extra);
  }
  return change;
}

frag& FragGrowth::insert_whole_unit(frag& alignment) const {
  const kel_value unit = kel_value{1} << alignment.offset;
  // A 16-byte unit takes a 4-byte pattern four times, but a 3-byte pattern does not divide it, so
  // its first byte is repeated 16 times.
  const uint16_t size = unit % alignment.variable_size == 0 ? alignment.variable_size : 1;
  frag& extra = frag_insert_fill(alignment, section_info_of(&section_)->first_chain->store, size);
  std::copy_n(alignment.variable_part(), size, extra.variable_part());
  extra.variable_size = size;
  extra.offset = unit / size;
  extra.region = alignment.region;
  extra.relax_marker = !alignment.relax_marker;
  return extra;
}

// Asking has a side effect: in an early sweep it marks the section unsettled. Call it only once a
// size has turned out senseless.
bool FragGrowth::is_hopeless() {
  unsettled_ = unsettled_ || sweep_ < first_reporting_sweep;
  return sweep_ >= first_reporting_sweep;
}

kel_value FragGrowth::org_growth(frag& org, kel_value gap) {
  const kel_value target = org.offset + (org.sym != nullptr ? S_GET_VALUE(*org.sym) : 0);
  // With the target at 64, the fixed part ending at 40 and an old gap of 20, the growth is 4. A
  // target equal to the fixed end is allowed and gives an empty gap.
  if (as_signed(org.fixed_end()) <= as_signed(target)) return target - org.fixed_end() - gap;
  if (is_hopeless()) {
    kel_error_where(org.where(), "attempt to move .org backwards");
    // As a fill the frag keeps its old gap as the repeat count and is not reported again. growth
    // has no case for fills, so it must not be asked about this frag afterwards.
    org.kind = frag_kind::fill;
    org.offset = gap;
  }
  return 0;
}

kel_value FragGrowth::space_growth(frag& space, kel_value gap) {
  if (space.sym == nullptr) return 0;
  const kel_value amount = S_GET_VALUE(*space.sym);
  if (S_GET_SEGMENT(*space.sym) != absolute_section) {
    kel_error_where(space.where(), ".space, .nops or .fill specifies non-absolute value");
    // Without a symbol, later calls return 0, so the frag keeps its present size and the message
    // appears once. Unlike a negative amount, a non-absolute one is reported in whichever sweep it
    // is found.
    space.sym = nullptr;
  } else if (as_signed(amount) >= 0) {
    return amount - gap;
  } else if (is_hopeless()) {
    kel_warn_where(space.where(), ".space, .nops or .fill with negative value, ignored");
    space.sym = nullptr;
  }
  return 0;
}

kel_value FragGrowth::leb128_growth(frag& number) {
  // The exchange stores the new size while returning the old: a value going from 127 to 128 in
  // unsigned form yields 2 - 1 = 1. Asking again with the same value yields 0, so the caller must
  // apply the first result.
  const kel_value size = leb128_size(resolve_symbol_value(*number.sym), number.subtype != 0);
  return size - std::exchange(number.offset, size);
}

}  // namespace kel
