#include "assembler/config/x86/encoding/load_hardening.h"

#include <algorithm>

#include "assembler/config/x86/encoding/instruction_bytes.h"
#include "assembler/config/x86/encoding/output.h"
#include "assembler/config/x86/instruction.h"
#include "assembler/fragments/frag.h"

namespace kel::x86 {
namespace {

// Operations on the return address that leave it as it was.
constexpr uint8_t not_stack_top[] = {0xf7, 0x14, 0x24};
constexpr uint8_t or_zero_to_stack_top[] = {0x83, 0x0c, 0x24, 0x00};
constexpr uint8_t shift_stack_top_by_zero[] = {0xc1, 0x24, 0x24, 0x00};

// Opcodes from `first` to `last`, with a bit for each extension that counts.
struct opcode_range {
  uint32_t first;
  uint32_t last;
  uint8_t extensions = UINT8_MAX;
};

constexpr uint8_t digits(std::initializer_list<unsigned> extensions) {
  unsigned bits = 0;
  for (const unsigned extension : extensions) bits |= 1U << extension;
  return bits;
}

// These load whether or not they have a memory operand.
constexpr opcode_range implicit_loads[] = {
    {0x61, 0x61},  // popa
    {0x6e, 0x6f},  // outs
    {0x9d, 0x9d},  // popf
    {0xa4, 0xa7},  // movs, cmps
    {0xac, 0xaf},  // lods, scas
    {0xd7, 0xd7},  // xlat
};

// These read their memory operand although it is the last.
constexpr opcode_range loads_of_destination[] = {
    {0x80, 0x87},                                 // arithmetic with an immediate, test, xchg
    {0xc0, 0xc1, digits({0, 1, 2, 3, 4, 5, 7})},  // shifts by an immediate
    {0xd0, 0xd3, digits({0, 1, 2, 3, 4, 5, 7})},  // shifts by one or by cl
    {0xd8, 0xd8},                                 // x87 arithmetic on a float
    {0xd9, 0xd9, digits({0, 1, 4, 5})},           // flds, fldenv, fldcw
    {0xda, 0xda},                                 // x87 arithmetic on a long
    {0xdb, 0xdb, digits({0, 4, 5, 6})},           // fildl, fldt
    {0xdc, 0xdc},                                 // x87 arithmetic on a double
    {0xdd, 0xdd, digits({0, 4, 5})},              // fldl, frstor
    {0xde, 0xde},                                 // x87 arithmetic on a short
    {0xdf, 0xdf, digits({0, 4, 5})},              // filds, fbld, fildll
    {0xf6, 0xf7, digits({0, 2, 3, 4, 5, 6, 7})},  // test, not, neg, multiplication, division
    {0xfe, 0xff, digits({0, 1})},                 // inc, dec
    {0x0f01, 0x0f01, digits({2, 3, 6})},          // lgdt, lidt, lmsw
    {0x0fae, 0x0fae, digits({1, 2, 5})},          // fxrstor, ldmxcsr, xrstor
    {0x0fba, 0x0fba, digits({4, 5, 6, 7})},       // bit tests
    {0x0fc0, 0x0fc1},                             // xadd
};
constexpr opcode_range unprefixed_loads[] = {
    {0x0fc7, 0x0fc7, digits({1, 3, 6})},  // cmpxchg8b, xrstors, vmptrld
};
constexpr opcode_range vex_loads[] = {{0xae, 0xae, digits({2})}};  // vldmxcsr
constexpr opcode_range string_compares[] = {{0xa6, 0xa7}, {0xae, 0xaf}};

bool is_among(std::span<const opcode_range> ranges) {
  const uint32_t code = insn.tmpl.base_opcode;
  const uint16_t extension = insn.tmpl.extension_opcode;
  return std::any_of(ranges.begin(), ranges.end(), [=](const opcode_range& range) {
    return code >= range.first && code <= range.last &&
           (extension == no_extension || (range.extensions >> extension & 1) != 0);
  });
}

bool reads_destination() {
  const insn_template& tmpl = insn.tmpl;
  const opcode_prefix_kind opcode_prefix = tmpl.opcode_modifier.opcode_prefix;
  if (!tmpl.is_legacy()) {
    return tmpl.is_vex() && opcode_prefix == opcode_prefix_kind::map_0f && is_among(vex_loads);
  }
  const bool is_arithmetic = (tmpl.base_opcode & ~opcode::alu_operation_bits) <= opcode::width_bit;
  return is_arithmetic || is_among(loads_of_destination) ||
         (opcode_prefix == opcode_prefix_kind::none && is_among(unprefixed_loads));
}

bool has_register_destination() {
  unsigned last = insn.last_operand();
  if (insn.op_types[last].has(op::any_imm)) --last;  // a byte that the encoding has added
  return insn.op_values[last].reg != nullptr;
}

bool loads() {
  if (insn.tmpl.is_legacy()) {
    if (insn.tmpl.opcode_modifier.any_size) return false;
    if (insn.tmpl.name() == "pop" || is_among(implicit_loads)) return true;
  }
  return insn.mem_operand_count != 0 && (reads_destination() || has_register_destination());
}

void append_with_lfence(InstructionBytes& out) {
  out.put_opcode(opcode::lfence, 3);
  out.append_to_section();
}

void append_lfence() {
  InstructionBytes out;
  append_with_lfence(out);
}

bool may_insert(util::FormatText warning) {
  const last_item& last = last_insn;
  if (last.kind == item_kind::instruction || last.section != current_section) return true;
  kel_warn_where(last.where, warning, last.name, insn.tmpl.name());
  return false;
}

void fence_indirect_branch() {
  const indirect_branch_fence which = options.lfence_before_indirect_branch;
  if (insn.mem_operand_count != 0) {
    if (which != indirect_branch_fence::via_register) {
      kel_warn("indirect `%s` with memory operand should be avoided", insn.tmpl.name());
    }
    return;
  }
  // With fences behind all loads, the register holds no speculated value.
  if (options.lfence_after_load || which == indirect_branch_fence::via_memory) return;
  if (may_insert("`%s` skips -mlfence-before-indirect-branch on `%s`")) append_lfence();
}

bool fence_return() {
  if (!may_insert("`%s` skips -mlfence-before-ret on `%s`")) return true;
  if (!check_stack_is_addressable()) return false;
  InstructionBytes out;
  const auto touch = [&out](util::Bytes operation) {
    if (in_64bit_code()) {
      out.put(prefix::rex | rex_w);
    } else if (insn.has_prefix(data_slot)) {
      out.put(prefix::data_size);
    }
    out.put(operation);
  };
  switch (options.lfence_before_ret) {
    case return_fence::not_twice:
      touch(not_stack_top);
      touch(not_stack_top);
      break;
    case return_fence::or_zero: touch(or_zero_to_stack_top); break;
    default: touch(shift_stack_top_by_zero); break;
  }
  append_with_lfence(out);
  return true;
}

}  // namespace

bool insert_lfence_before() {
  if (options.lfence_before_indirect_branch != indirect_branch_fence::none &&
      is_near_indirect_branch(insn.tmpl)) {
    fence_indirect_branch();
  }
  return options.lfence_before_ret == return_fence::none || !is_near_return(insn.tmpl) ||
         fence_return();
}

void insert_lfence_after() {
  if (!loads()) return;
  if (insn.tmpl.is_legacy() && insn.has_prefix(repeat_slot) && is_among(string_compares)) {
    kel_warn("`%s` changes flags which would affect control flow behavior", insn.tmpl.name());
  }
  append_lfence();
}

void warn_of_unfenced_data() {
  if (options.lfence_before_ret == return_fence::none) {
    kel_warn("constant directive skips -mlfence-before-indirect-branch");
  } else if (options.lfence_before_indirect_branch == indirect_branch_fence::none) {
    kel_warn("constant directive skips -mlfence-before-ret");
  } else {
    kel_warn("constant directive skips -mlfence-before-ret and -mlfence-before-indirect-branch");
  }
}

}  // namespace kel::x86
