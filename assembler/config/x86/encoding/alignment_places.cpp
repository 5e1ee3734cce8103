#include "assembler/config/x86/encoding/alignment_places.h"

#include <algorithm>
#include <optional>

#include "assembler/config/x86/branches/branch_alignment.h"
#include "assembler/config/x86/instruction.h"
#include "assembler/fragments/subsection.h"
#include "assembler/settings.h"

namespace kel::x86 {
namespace {

constexpr uint32_t condition_group_bits = 0x0e;
constexpr uint32_t register_bits_and_operation = 0x0f;  // of the one-byte inc and dec
constexpr uint32_t last_alu_form = 5;

// The places for idle prefixes made since the last place or frag of another kind. Relaxation groups
// them, gives room to the first `max_group_prefixes` bytes' worth, and closes the others; the
// first place that it closes also caps the group's room. Only fill frags keep the run in one
// region, and every other kind of frag may end a group; a group may also start before the run,
// which only closes more places. Once a run has a place that is sure to be closed, another would
// be closed too and change nothing, so it is not made.
struct prefix_run {
  uint32_t region = 0;  // of what follows the run's last place
  unsigned room = 0;
  bool is_capped = false;
};
prefix_run run;

// Room in the place's frag for its instruction, which may be longer than the limit that is only
// warned of, and for a jump's tail.
constexpr size_t instruction_room = 2 * max_instruction_length + max_jump_tail;
// A compare and the jump that it may fuse with stay in one frag.
constexpr size_t fused_pair_room = 2 * instruction_room + max_branch_padding;

uint32_t region_here() {
  return frag_region_place(*current_frag, frag_open_size(*current_chain)).region;
}

insertion& add_place(insertion_kind kind, uint8_t room, size_t extra, uint32_t followers = 0) {
  insertion& place = frag_add_insertion(room, extra, followers);
  data_of(place).kind = static_cast<uint8_t>(kind);
  data_of(place).settings = i386_frag_data();
  note_place_position(place);
  return place;
}

insertion* add_prefix_place() {
  if (region_here() != run.region) run = {};
  if (run.is_capped) return nullptr;
  run.is_capped = run.room >= max_group_prefixes;
  insertion& place =
      add_place(insertion_kind::prefixes, options.align_branch_prefix_size, instruction_room);
  run.region = place.region;
  return &place;
}

bool is_selected(branch_kind kind) { return (options.align_branch_kinds & branch_bit(kind)) != 0; }

branch_kind classify_branch() {
  const insn_template& tmpl = insn.tmpl;
  if (tmpl.opcode_modifier.jump == jump_kind::relaxable) {
    return tmpl.base_opcode == opcode::jmp_short ? branch_kind::jmp : branch_kind::jcc;
  }
  if (is_near_return(tmpl)) return branch_kind::ret;
  if (is_near_indirect_branch(tmpl)) return branch_kind::indirect;
  return tmpl.is_legacy() && tmpl.base_opcode == opcode::call ? branch_kind::call
                                                              : branch_kind::none;
}

// Which of the eight arithmetic operations it is, or `no_extension`.
uint16_t alu_operation_of(const insn_template& tmpl) {
  using namespace opcode;
  const uint32_t code = tmpl.base_opcode;
  if ((code & ~alu_operation_bits) <= last_alu_form) return code >> 3;
  return code >= alu_immediate && code <= alu_short_immediate ? tmpl.extension_opcode
                                                              : no_extension;
}

std::optional<fusing_compare> classify_compare() {
  using namespace opcode;
  const insn_template& tmpl = insn.tmpl;
  const uint32_t code = tmpl.base_opcode;
  const bool has_memory = insn.mem_operand_count != 0;
  if (!tmpl.is_legacy() || tmpl.opcode_modifier.is_prefix ||
      (has_memory && insn.imm_operand_count != 0) ||
      (insn.base_reg != nullptr && insn.base_reg->number == instruction_pointer_number)) {
    return std::nullopt;
  }
  const uint16_t operation = alu_operation_of(tmpl);
  if (operation == alu_add || operation == alu_sub || operation == alu_cmp) {
    return fusing_compare::add_sub_cmp;
  }
  if (operation == alu_and || is_any_width(code, test) || is_any_width(code, test_accumulator) ||
      (is_any_width(code, unary_group) && tmpl.extension_opcode == 0)) {
    return fusing_compare::test_and;
  }
  const bool counts = (code & ~register_bits_and_operation) == inc_register ||
                      (is_any_width(code, inc_dec_group) && tmpl.extension_opcode <= 1);
  return counts && !has_memory ? std::optional{fusing_compare::inc_dec} : std::nullopt;
}

bool may_insert_bytes() {
  const last_item& last = last_insn;
  if (last.kind == item_kind::instruction || last.section != current_section) return true;
  if (settings.target_debug_messages) {
    kel_warn_where(last.where, "`%s` skips -malign-branch-boundary on `%s`", last.name,
                   insn.tmpl.name());
  }
  return false;
}

insertion& pad_branch(branch_kind kind) {
  section_raise_alignment(current_section, options.align_branch_power);
  insertion& place = add_place(insertion_kind::branch_nops, max_branch_padding, instruction_room);
  data_of(place).branch_kind = static_cast<uint8_t>(kind);
  if (kind == branch_kind::jcc) {
    data_of(place).fusion_type = (insn.tmpl.base_opcode & condition_group_bits) >> 1;
  }
  return place;
}

insertion& pad_compare(fusing_compare compare) {
  // The jump that may fuse with it gets a place in the same frag.
  insertion& place =
      add_place(insertion_kind::compare_nops, max_fused_jcc_padding, fused_pair_room, 1);
  data_of(place).branch_kind = static_cast<uint8_t>(branch_kind::fused);
  data_of(place).fusion_type = static_cast<uint8_t>(compare);
  return place;
}

bool takes_idle_prefixes() {
  const jump_kind jump = insn.tmpl.opcode_modifier.jump;
  return options.align_branch_prefix_size != 0 && insn.operand_count != 0 &&
         (jump == jump_kind::none || jump == jump_kind::absolute) &&
         !insn.tmpl.cpu_flags.has(cpu_feature::padlock);
}

// The decoder treats the escape bytes of an opcode like prefixes.
unsigned count_prefix_bytes() {
  const uint32_t code = insn.tmpl.base_opcode;
  const unsigned length = insn.tmpl.opcode_length;
  const unsigned prefixes = insn.prefix_count + insn.vex.length;
  if (!insn.tmpl.is_legacy() || length < 2 || length > 3 ||
      code >> 8 * (length - 1) != opcode::escape) {
    return prefixes;
  }
  const uint32_t map = code >> 8;
  return prefixes + (map == opcode::map_0f38 || map == opcode::map_0f3a ? 2 : 1);
}

// A prefix for the segment that the instruction uses anyway.
uint8_t idle_prefix() {
  if (insn.has_prefix(segment_slot)) return insn.prefix_bytes[segment_slot];
  if (in_64bit_code()) return cs_segment.prefix;
  return default_segment_of(is_string_instruction(insn.tmpl) ? nullptr : insn.base_reg).prefix;
}

}  // namespace

alignment_place add_alignment_place() {
  insertion* place = nullptr;
  if (const branch_kind kind = classify_branch(); kind != branch_kind::none) {
    if (is_selected(kind) && may_insert_bytes()) place = &pad_branch(kind);
  } else if (const auto compare = classify_compare(); compare && is_selected(branch_kind::fused)) {
    if (may_insert_bytes()) place = &pad_compare(*compare);
  } else if (takes_idle_prefixes() && may_insert_bytes()) {
    place = add_prefix_place();
  }
  return {place, place != nullptr ? current_frag : nullptr};
}

void end_alignment_place(const alignment_place& made, unsigned instruction_length) {
  insertion& place = *made.place;
  place_data& data = data_of(place);
  // A jump has closed its frag, and is the frag's variable part.
  data.is_jump = made.home != current_frag && made.home->kind == frag_kind::machine &&
                 x86::is_jump(*made.home);
  data.instruction_bytes = static_cast<uint8_t>(std::min(instruction_length, 255U));
  if (kind_of(place) == insertion_kind::branch_nops) return;

  const bool has_room = !insn.got_tls_reloc && instruction_length < max_instruction_length;
  const unsigned most = std::min<unsigned>(
      options.align_branch_prefix_size, has_room ? max_instruction_length - instruction_length : 0);
  const auto budget = static_cast<uint8_t>(most - std::min(most, count_prefix_bytes()));
  data.pad_prefix_byte = idle_prefix();
  if (kind_of(place) == insertion_kind::compare_nops) {
    data.prefix_room = budget;
  } else {
    frag_lower_insertion_room(*made.home, place, budget);
    run.room += budget;
  }
}

}  // namespace kel::x86
