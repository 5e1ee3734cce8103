#include "assembler/config/x86/branches/branch_alignment.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "assembler/config/x86/branches/branch_frags.h"
#include "assembler/notes.h"
#include "assembler/settings.h"
#include "assembler/target_hooks.h"
#include "utility-library/linked_range.h"

namespace kel::x86 {
namespace {

constexpr uint8_t max_branch_padding = 14;
constexpr uint8_t max_fused_jcc_padding = max_group_prefixes;

// A frag's `offset` is its index here.
std::vector<branch_padding*> records;

branch_padding& record_of(const frag& fragment) { return *records[fragment.offset]; }

bool has_kind(const frag* fragment, relax_kind kind) {
  return fragment != nullptr && fragment->kind == frag_kind::machine &&
         relax_kind_of(*fragment) == kind;
}

bool is_prefixes(const frag* fragment) { return has_kind(fragment, relax_kind::branch_prefix); }

bool is_nop_padding(const frag* fragment) {
  return has_kind(fragment, relax_kind::branch_padding) ||
         has_kind(fragment, relax_kind::fused_jcc_padding);
}

frag* next_nonempty(const frag* fragment) {
  frag* at = fragment != nullptr ? fragment->next : nullptr;
  while (at != nullptr && at->kind == frag_kind::fill && at->filled_size() == 0) at = at->next;
  return at;
}

// The groups of conditions are o, b, e, be, s, p, l and le, each with its opposite.
bool can_fuse(fusing_compare compare, uint8_t condition_group) {
  constexpr uint8_t groups_by_compare[] = {0b1111'1111, 0b1100'1110, 0b1100'0100};
  return (groups_by_compare[static_cast<size_t>(compare)] >> condition_group & 1) != 0;
}

// If the compare is followed by a jump that it fuses with, the two are padded as one.
bool link_fused_pair(const frag& padding) {
  branch_padding& record = record_of(padding);
  const frag* compare = next_nonempty(&padding);
  frag* own_padding = next_nonempty(compare);
  frag* jump = next_nonempty(own_padding);
  if (!has_kind(jump, relax_kind::conditional_jump) ||
      !has_kind(own_padding, relax_kind::branch_padding) || own_padding->fixed_size != 0 ||
      compare->kind != frag_kind::fill ||
      !can_fuse(record.compare, record_of(*own_padding).condition_group)) {
    return false;
  }
  record.linked_frag = jump;
  record.cmp_bytes = static_cast<uint8_t>(compare->fixed_size);
  frag_close_as_fill(*own_padding);
  return true;
}

void link_to_branch(frag& padding) {
  branch_padding& record = record_of(padding);
  record.classified = true;
  if (has_kind(&padding, relax_kind::branch_padding)) {
    record.linked_frag = next_nonempty(&padding);
  } else if (has_kind(&padding, relax_kind::fused_jcc_padding) && !link_fused_pair(padding)) {
    // A compare that fuses with nothing is an ordinary instruction.
    padding.subtype = relax_state(relax_kind::branch_prefix);
    record.max_size = std::exchange(record.prefix_room, 0);
    if (record.max_size == 0) frag_close_as_fill(padding);
  }
}

// Returns the frag that ends the group.
frag* form_group(frag& first) {
  branch_padding& group = record_of(first);
  frag* at = &first;
  for (; at != nullptr && (at->kind == frag_kind::fill || is_prefixes(at)); at = at->next) {
    if (is_prefixes(at) && group.prefix_room >= max_group_prefixes) {
      group.prefix_room = max_group_prefixes;
      frag_close_as_fill(*at);
    }
    if (is_prefixes(at)) {
      group.prefix_room += record_of(*at).max_size;
      group.distance += at->fixed_size;
    } else {
      group.distance += static_cast<kel_value>(at->filled_size());
    }
  }
  if (is_nop_padding(at)) group.linked_frag = at;
  return at;
}

// Looks at all frags from `first` to the end of the section.
void classify(frag& first) {
  for (frag& fragment : util::linked(&first)) {
    if (fragment.kind == frag_kind::machine && !is_jump(fragment)) link_to_branch(fragment);
  }
  if (options.align_branch_prefix_size == 0) return;
  for (frag* at = &first; at != nullptr;) at = is_prefixes(at) ? form_group(*at) : at->next;
}

// The padding that the frag would need at that address.
uint8_t i386_branch_padding_size(const frag& padding, kel_value address) {
  const branch_padding& record = record_of(padding);
  const frag* branch = record.linked_frag;
  if (branch == nullptr) return 0;
  kel_value size = record.cmp_bytes + branch->fixed_size;
  if (branch->kind == frag_kind::machine && is_jump(*branch)) {
    size += i386_relax_table[branch->subtype].length;
  }

  // What starts at a boundary already, or is too long for the room here, cannot be helped.
  const kel_value needed =
      alignment_padding(address + padding.fixed_size, options.align_branch_power, record.max_size);
  return needed <= size ? static_cast<uint8_t>(needed) : 0;
}

// Chooses the prefixes of the whole group, and fills its frags in order.
void share_out_prefixes(frag& first) {
  const branch_padding& group = record_of(first);
  uint8_t left = i386_branch_padding_size(*group.linked_frag, first.address + group.distance);
  if (left > group.prefix_room) left = 0;
  for (frag* at = &first; at != group.linked_frag; at = at->next) {
    if (!is_prefixes(at)) continue;
    branch_padding& record = record_of(*at);
    record.pad_size = std::min(left, record.max_size);
    left -= record.pad_size;
  }
}

std::string_view branch_name(const frag* padding) {
  constexpr std::string_view names[] = {"branch",         "jcc", "fused jcc", "jmp", "call",
                                        "indiret branch", "ret"};
  return names[padding != nullptr ? static_cast<size_t>(record_of(*padding).branch) : 0];
}

std::string_view segment_prefix_name(uint8_t prefix) {
  constexpr std::pair<uint8_t, std::string_view> names[] = {
      {0x2e, " cs"}, {0x3e, " ds"}, {0x26, " es"}, {0x64, " fs"}, {0x65, " gs"}, {0x36, " ss"}};
  for (const auto& [byte, name] : names) {
    if (byte == prefix) return name;
  }
  kel_internal_error();
}

void report_padding(const frag& fragment) {
  const branch_padding& record = record_of(fragment);
  const auto report = [&](util::FormatText text, std::string_view prefix, const frag* padding) {
    util::print(stdout, text, fragment.file, fragment.line, record.pad_size, prefix,
                fragment.fixed_end(), branch_name(padding), 1U << options.align_branch_power);
  };
  if (!is_prefixes(&fragment)) {
    report("%s:%u: add %d%s-byte nop at 0x%llx to align %s within %d-byte boundary\n", "",
           &fragment);
  } else if (record.linked_frag != nullptr) {
    report("%s:%u: add %d%s at 0x%llx to align %s within %d-byte boundary\n",
           segment_prefix_name(record.pad_prefix_byte), record.linked_frag);
  } else {
    report("%s:%u: add additional %d%s at 0x%llx to align %s within %d-byte boundary\n",
           segment_prefix_name(record.pad_prefix_byte), nullptr);
  }
}

}  // namespace

branch_padding& add_padding_frag(relax_kind kind) {
  branch_padding& record = *notes_new<branch_padding>();
  record.max_size = kind == relax_kind::branch_prefix    ? options.align_branch_prefix_size
                    : kind == relax_kind::branch_padding ? max_branch_padding
                                                         : max_fused_jcc_padding;
  frag_add_variable(frag_kind::machine, record.max_size, 0, relax_state(kind), nullptr,
                    static_cast<kel_value>(records.size()));
  records.push_back(&record);
  return record;
}

branch_padding& padding_record_of(const frag& fragment) { return record_of(fragment); }

kel_value estimate_padding(frag& fragment) {
  const branch_padding& record = record_of(fragment);
  if (!record.classified) classify(fragment);
  return record.pad_size;
}

// The first frag of a group sets the sizes of the others, which report the change when their turn
// comes. The padding frag behind them then finds that nothing is left to do.
kel_signed relax_padding(frag& fragment) {
  branch_padding& record = record_of(fragment);
  if (!is_prefixes(&fragment)) {
    record.pad_size = i386_branch_padding_size(fragment, fragment.address);
  } else if (record.linked_frag != nullptr) {
    share_out_prefixes(fragment);
  }
  return record.pad_size - std::exchange(record.prev_pad_size, record.pad_size);
}

}  // namespace kel::x86

namespace kel {

padding_reads i386_padding_reads(const frag& fragment) {
  const x86::branch_padding& record = x86::record_of(fragment);
  const bool is_first_of_group = x86::is_prefixes(&fragment);
  // A later frag of a group has its size set by the first.
  const frag* padding = is_first_of_group ? record.linked_frag : &fragment;
  if (padding == nullptr || x86::record_of(*padding).linked_frag == nullptr) return {};
  const frag* branch = x86::record_of(*padding).linked_frag;
  const bool is_jump = branch->kind == frag_kind::machine && x86::is_jump(*branch);
  return {true, x86::options.align_branch_power, is_jump ? branch : nullptr,
          is_first_of_group ? padding : nullptr};
}

}  // namespace kel

namespace kel::x86 {

void convert_padding(frag& fragment) {
  const branch_padding& record = record_of(fragment);
  if (record.pad_size == 0) return;
  kel_check(record.pad_size <= record.max_size);
  if (settings.target_debug_messages) report_padding(fragment);

  const util::MutableBytes area{fragment.variable_part(), record.pad_size};
  if (is_prefixes(&fragment)) {
    std::fill(area.begin(), area.end(), record.pad_prefix_byte);
  } else {
    i386_generate_nops(fragment, area, 0);
  }
  fragment.fixed_size += record.pad_size;
}

}  // namespace kel::x86
