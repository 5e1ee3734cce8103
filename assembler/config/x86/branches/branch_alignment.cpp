#include "assembler/config/x86/branches/branch_alignment.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "assembler/config/x86/branches/branch_frags.h"
#include "assembler/fragments/frag_position.h"
#include "assembler/notes.h"
#include "assembler/settings.h"
#include "assembler/target_hooks.h"
#include "utility-library/linked_range.h"

namespace kel::x86 {
namespace {

// With "-D", by the number of each place.
std::vector<source_position> place_positions;

// A place and the frag that holds it.
struct place_at {
  frag* home = nullptr;
  uint32_t index = 0;

  insertion& place() const { return frag_insertions(*home)[index]; }
};

bool is_prefixes(const insertion& place) {
  return kind_of(place) == insertion_kind::prefixes && !data_of(place).is_closed;
}

bool is_nops(const insertion& place) {
  return kind_of(place) != insertion_kind::prefixes && !data_of(place).is_closed;
}

void close(insertion& place) {
  data_of(place).is_closed = true;
  data_of(place).pads_branch = false;
}

// The groups of conditions are o, b, e, be, s, p, l and le, each with its opposite.
bool can_fuse(fusing_compare compare, uint8_t condition_group) {
  constexpr uint8_t groups_by_compare[] = {0b1111'1111, 0b1100'1110, 0b1100'0100};
  return (groups_by_compare[static_cast<size_t>(compare)] >> condition_group & 1) != 0;
}

// The frag behind `fragment`, past those that hold nothing.
frag* next_nonempty(const frag& fragment) {
  frag* at = fragment.next;
  while (at != nullptr && at->kind == frag_kind::fill && at->filled_size() == 0 &&
         at->insertion_count == 0) {
    at = at->next;
  }
  return at;
}

// The place of the branch that follows the compare's place at once, and the frag that holds it:
// the next place of the frag, or the first of a later frag where the compare's bytes end this one.
place_at place_behind(frag& home, size_t at) {
  const std::span<insertion> places = frag_insertions(home);
  const insertion& compare = places[at];
  const kel_value end = compare.offset + data_of(compare).instruction_bytes;
  if (at + 1 < places.size()) {
    return places[at + 1].offset == end ? place_at{&home, static_cast<uint32_t>(at + 1)}
                                        : place_at{};
  }
  if (home.kind != frag_kind::fill || home.filled_size() != end) return {};
  frag* next = next_nonempty(home);
  if (next == nullptr || next->insertion_count == 0 || frag_insertions(*next)[0].offset != 0) {
    return {};
  }
  return {next, 0};
}

// If the compare is followed at once by a conditional jump that it fuses with, the two are padded
// as one, and the jump's own place takes nothing.
bool link_fused_pair(frag& home, size_t at) {
  insertion& compare = frag_insertions(home)[at];
  const place_at behind = place_behind(home, at);
  if (behind.home == nullptr) return false;
  insertion& jump = behind.place();
  if (kind_of(jump) != insertion_kind::branch_nops || !data_of(jump).is_jump ||
      !is_jump(*behind.home) || relax_kind_of(*behind.home) != relax_kind::conditional_jump ||
      !can_fuse(static_cast<fusing_compare>(data_of(compare).fusion_type),
                data_of(jump).fusion_type)) {
    return false;
  }
  data_of(compare).pads_branch = true;
  data_of(compare).padded_place = insertion_number_of(*behind.home, jump);
  close(jump);
  return true;
}

void link_to_branch(frag& home, size_t at) {
  insertion& place = frag_insertions(home)[at];
  data_of(place).classified = true;
  if (kind_of(place) == insertion_kind::branch_nops && !data_of(place).is_closed) {
    data_of(place).pads_branch = true;
  } else if (kind_of(place) == insertion_kind::compare_nops && !link_fused_pair(home, at)) {
    // A compare that fuses with nothing is an ordinary instruction.
    data_of(place).kind = static_cast<uint8_t>(insertion_kind::prefixes);
    place.room = std::exchange(data_of(place).prefix_room, 0);
    if (place.room == 0) close(place);
  }
}

// Gathers the group that `lead` begins: its room, and the distance from it to the place that it
// pads, without any prefix. Returns where the search for the next group goes on.
place_at form_group(place_at lead) {
  insertion& first = lead.place();
  data_of(first).leads_group = true;
  unsigned room = 0;
  kel_value distance = 0;
  kel_value from = first.offset;
  for (place_at at = lead;;) {
    const std::span<insertion> places = frag_insertions(*at.home);
    for (; at.index < places.size(); ++at.index) {
      insertion& place = places[at.index];
      if (is_prefixes(place) && room >= max_group_prefixes) {
        room = max_group_prefixes;
        close(place);
      } else if (is_prefixes(place)) {
        room += place.room;
      } else if (is_nops(place)) {
        data_of(first).pads_branch = data_of(place).pads_branch;
        data_of(first).padded_place = insertion_number_of(*at.home, place);
        data_of(first).prefix_room = static_cast<uint8_t>(room);
        first.distance = distance + place.offset - from;
        return {at.home, at.index + 1};
      }
    }
    data_of(first).prefix_room = static_cast<uint8_t>(std::min<unsigned>(room, UINT8_MAX));
    if (at.home->kind != frag_kind::fill || at.home->next == nullptr) return {at.home->next, 0};
    distance += static_cast<kel_value>(at.home->filled_size()) - from;
    from = 0;
    at = {at.home->next, 0};
  }
}

// Looks at all places from `first` to the end of the section.
void classify(frag& first) {
  for (frag& fragment : util::linked(&first)) {
    for (size_t at = 0; at < fragment.insertion_count; ++at) link_to_branch(fragment, at);
  }
  if (options.align_branch_prefix_size == 0) return;
  for (place_at at{&first, 0}; at.home != nullptr;) {
    const std::span<insertion> places = frag_insertions(*at.home);
    if (at.index == places.size()) {
      at = {at.home->next, 0};
    } else if (is_prefixes(places[at.index])) {
      at = form_group(at);
    } else {
      ++at.index;
    }
  }
}

// The frag that holds the place, searched from `from` on.
const frag& home_of(const frag& from, const insertion& place) {
  for (const frag* at = &from;; at = at->next) {
    const std::span<insertion> places = frag_insertions(*at);
    if (!places.empty() && &place >= places.data() && &place < places.data() + places.size()) {
      return *at;
    }
  }
}

// The bytes of the branch that a place for no-ops pads, with those of a compare in front of it.
kel_value branch_size(const frag& home, const insertion& place) {
  if (kind_of(place) == insertion_kind::compare_nops) {
    const insertion& jump = insertion_number(data_of(place).padded_place);
    const kel_value cmp_bytes = data_of(place).instruction_bytes;
    return cmp_bytes + branch_size(home_of(home, jump), jump);
  }
  if (!data_of(place).is_jump) return data_of(place).instruction_bytes;
  // The jump is what ends the frag; one left to the linker is long already.
  const kel_value fixed = home.fixed_size - place.offset;
  return is_jump(home) ? fixed + i386_relax_table[home.subtype].length : fixed;
}

// The frag whose jump's state the size of a place that pads a branch reads, if any.
const frag* jump_read_by(const frag& home, const insertion& place) {
  switch (kind_of(place)) {
    case insertion_kind::branch_nops: return data_of(place).is_jump ? &home : nullptr;
    case insertion_kind::compare_nops:
      return &home_of(home, insertion_number(data_of(place).padded_place));
    case insertion_kind::prefixes: {
      const insertion& end = insertion_number(data_of(place).padded_place);
      return jump_read_by(home_of(home, end), end);
    }
  }
  kel_internal_error();
}

// The no-ops that the place would need in front of a branch that starts at `start`.
uint8_t i386_branch_padding_size(const frag& home, const insertion& place, kel_value start) {
  if (!data_of(place).pads_branch) return 0;
  // What starts at a boundary already, or is too long for the room here, cannot be helped.
  const kel_value needed = alignment_padding(start, options.align_branch_power, place.room);
  return needed <= branch_size(home, place) ? static_cast<uint8_t>(needed) : 0;
}

// Chooses the prefixes of the whole group, which starts at `start`, and gives them to its places
// in order.
void share_out_prefixes(frag& home, insertion& lead, kel_value start) {
  insertion& end = insertion_number(data_of(lead).padded_place);
  const frag& end_home = home_of(home, end);
  uint8_t left = i386_branch_padding_size(end_home, end, start + lead.distance);
  if (left > data_of(lead).prefix_room) left = 0;
  for (frag* at = &home;; at = at->next) {
    for (insertion& place : frag_insertions(*at)) {
      if (at == &home && &place < &lead) continue;
      if (&place == &end) return;
      if (!is_prefixes(place)) continue;
      data_of(place).chosen_size = std::min(left, place.room);
      left -= data_of(place).chosen_size;
    }
  }
}

// The reports under -D have always given these names, "indiret" among them, and keep them.
std::string_view branch_name(const insertion* place) {
  constexpr std::string_view names[] = {"branch",         "jcc", "fused jcc", "jmp", "call",
                                        "indiret branch", "ret"};
  return names[place != nullptr ? data_of(*place).branch_kind : 0];
}

std::string_view segment_prefix_name(uint8_t prefix) {
  constexpr std::pair<uint8_t, std::string_view> names[] = {
      {0x2e, " cs"}, {0x3e, " ds"}, {0x26, " es"}, {0x64, " fs"}, {0x65, " gs"}, {0x36, " ss"}};
  for (const auto& [byte, name] : names) {
    if (byte == prefix) return name;
  }
  kel_internal_error();
}

void report_padding(const frag& home, const insertion& place) {
  const source_position where = place_positions[insertion_number_of(home, place)];
  const kel_value address = position_address(home, place.offset);
  const auto report = [&](util::FormatText text, std::string_view prefix, const insertion* pads) {
    util::print(stdout, text, where.file, where.line, place.size, prefix, address,
                branch_name(pads), 1U << options.align_branch_power);
  };
  if (kind_of(place) != insertion_kind::prefixes) {
    report("%s:%u: add %d%s-byte nop at 0x%llx to align %s within %d-byte boundary\n", "", &place);
  } else if (data_of(place).leads_group && data_of(place).pads_branch) {
    report("%s:%u: add %d%s at 0x%llx to align %s within %d-byte boundary\n",
           segment_prefix_name(data_of(place).pad_prefix_byte),
           &insertion_number(data_of(place).padded_place));
  } else {
    report("%s:%u: add additional %d%s at 0x%llx to align %s within %d-byte boundary\n",
           segment_prefix_name(data_of(place).pad_prefix_byte), nullptr);
  }
}

}  // namespace

void note_place_position(const insertion& place) {
  if (!settings.target_debug_messages) return;
  const uint32_t number = insertion_number_of(*current_frag, place);
  if (place_positions.size() <= number) place_positions.resize(number + 1);
  place_positions[number] = kel_where();
}

}  // namespace kel::x86

namespace kel {

bool i386_may_make_insertions() { return x86::options.align_branch_power != 0; }

void i386_estimate_insertions(frag& fragment) {
  if (!x86::data_of(frag_insertions(fragment).front()).classified) x86::classify(fragment);
}

// A place that leads a group sets the sizes of the group's places, which take them when their
// frag's turn comes. A place for no-ops behind them then finds that nothing is left to do.
kel_value i386_relax_insertions(frag& fragment) {
  kel_value inserted = 0;  // in this pass, in front of the place
  kel_value growth = 0;
  for (insertion& place : frag_insertions(fragment)) {
    const kel_value start = fragment.address + place.offset + inserted;
    if (x86::kind_of(place) != x86::insertion_kind::prefixes) {
      x86::data_of(place).chosen_size = x86::i386_branch_padding_size(fragment, place, start);
    } else if (x86::data_of(place).leads_group && x86::data_of(place).pads_branch) {
      x86::share_out_prefixes(fragment, place, start);
    }
    const uint8_t previous_size = std::exchange(place.size, x86::data_of(place).chosen_size);
    growth += place.size - previous_size;
    inserted += place.size;
  }
  fragment.inserted = static_cast<uint16_t>(inserted);
  return growth;
}

padding_reads i386_padding_reads(const frag& fragment) {
  padding_reads reads;
  for (const insertion& place : frag_insertions(fragment)) {
    if (!x86::data_of(place).pads_branch) continue;
    reads.reads_address = true;
    const frag* jump = x86::jump_read_by(fragment, place);
    if (jump == &fragment) {
      reads.reads_own_jump = true;
    } else if (jump != nullptr) {
      reads.jump = jump;
    }
    if (x86::kind_of(place) == x86::insertion_kind::prefixes) {
      const frag& end = x86::home_of(fragment, insertion_number(x86::data_of(place).padded_place));
      if (&end != &fragment) reads.group_end = &end;
    }
  }
  reads.boundary_power = reads.reads_address ? x86::options.align_branch_power : 0;
  return reads;
}

void i386_write_insertion(const frag& fragment, const insertion& place, std::span<uint8_t> area) {
  if (area.empty()) return;
  if (settings.target_debug_messages) x86::report_padding(fragment, place);
  if (x86::kind_of(place) == x86::insertion_kind::prefixes) {
    std::fill(area.begin(), area.end(), x86::data_of(place).pad_prefix_byte);
  } else {
    x86::generate_nops(x86::data_of(place).settings, fragment.where(), area, 0);
  }
}

}  // namespace kel
