/*
 * Settles the address size of a memory operand and checks that its registers can form such an
 * address. The parsers leave the registers, the scale and the displacement type in the shared
 * `insn`, then call record_memory_operand, which finds the size, adds a prefix if needed, runs the
 * check for string, 16-bit or wide addresses, and only then counts the operand. When a second
 * memory operand comes, maybe_adjust_templates must run before its registers are read, as it
 * checks the first one's again.
 */
#include "assembler/config/x86/syntax/addresses.h"

#include <algorithm>

namespace kel::x86 {
namespace {

operand_bits register_size_of(code_mode address_size) {
  if (address_size == code_mode::code64) return op::qword;
  return address_size == code_mode::code32 ? op::dword : op::word;
}

const reg_entry& address_register(code_mode address_size, uint8_t number) {
  if (address_size == code_mode::code64) return register_table[rax_row + number];
  return register_table[(address_size == code_mode::code32 ? eax_row : ax_row) + number];
}

code_mode inferred_address_size() {
  if (in_16bit_code() && insn.first_template().cpu_flags.has(cpu_feature::mpx) &&
      !insn.op_types[insn.current_operand].has(op::base_index)) {
    return code_mode::code32;
  }
  // The base decides before the index: `(%rax,%ecx)` in 64-bit code counts as 64-bit, and
  // check_wide_address then refuses the index.
  const reg_entry* const reg = insn.base_reg != nullptr ? insn.base_reg : insn.index_reg;
  if (insn.mem_operand_count != 0 || reg == nullptr) return target.mode;
  if (reg->type.has(op::dword)) return code_mode::code32;
  // 64-bit code has no 16-bit addresses, so `(%bx)` gets the 64-bit size there and is refused for
  // its width.
  return reg->type.has(op::word) && !in_64bit_code() ? code_mode::code16 : target.mode;
}

bool refuse_address(std::string_view text, std::string_view kind = "base/index") {
  kel_error("`%s' is not a valid %s expression", text, kind);
  return false;
}

bool refuse_pseudo_prefix(std::string_view name) {
  kel_error("invalid `%s' prefix", name);
  return false;
}

bool has_string_address(bool is_first) {
  const insn_template& row = insn.first_template();
  // While string rows share the mnemonic with others, the first memory operand is checked as a
  // plain address, since only a second one shows that the string instruction is meant.
  return is_string_instruction(row) && !row.cpu_flags.has(cpu_feature::padlock) &&
         (is_string_instruction(insn.templates.back()) || !is_first);
}

// The last template of a string instruction is the one with all the operands.
uint8_t string_register_number(bool is_first) {
  if (!insn.first_template().opcode_modifier.rep_prefix_ok) return bx_number;  // xlat
  const insn_template& row = insn.templates.back();
  // Template operands stand in AT&T order. With memory in both and `is_string` equal to
  // es_operand_1, the first operand written in AT&T syntax is operand 0 and takes si, the second
  // is operand 1 and takes di; in Intel syntax it is the other way round.
  const bool is_written_last = is_first == target.intel_syntax;
  const bool is_operand_1 = !row.operand_types[0].has(op::base_index) ||
                            (is_written_last && row.operand_types[1].has(op::base_index));
  const string_kind uses_es = is_operand_1 ? string_kind::es_operand_1 : string_kind::es_operand_0;
  return row.opcode_modifier.is_string == uses_es ? di_number : si_number;
}

// The address is not encoded, so a wrong one is only misleading.
bool check_string_address(unsigned operand, bool is_first, code_mode size, std::string_view text) {
  const reg_entry& expected = address_register(size, string_register_number(is_first));
  if (insn.base_reg == &expected && insn.index_reg == nullptr &&
      !insn.op_types[operand].has(op::any_disp)) {
    return true;
  }
  // One prefix serves both operands, so the second cannot have another size. In 64-bit code
  // `(%esi),(%rdi)` is settled as 32-bit by its first operand, and %rdi is an error, not a
  // warning.
  if (!is_first && insn.base_reg != nullptr && !insn.base_reg->type.has(register_size_of(size))) {
    return refuse_address(text, "string address");
  }
  const bool intel = target.intel_syntax;
  kel_warn("`%s' is not valid here (expected `%c%s%s%c')", text, intel ? '[' : '(',
           target.register_prefix, expected.name(), intel ? ']' : ')');
  return true;
}

bool is_bound_table_access(const insn_template& row) {
  return (row.base_opcode == opcode::bndldx || row.base_opcode == opcode::bndstx) &&
         row.opcode_modifier.opcode_prefix == opcode_prefix_kind::none;
}

bool check_wide_address(operand_bits size, std::string_view text) {
  if (insn.disp_pref == displacement_preference::bits16) return refuse_pseudo_prefix("{disp16}");
  const reg_entry* const base = insn.base_reg;
  const reg_entry* const index = insn.index_reg;
  const bool is_pc_relative = base != nullptr && base->number == instruction_pointer_number;
  if (base != nullptr && (!base->type.has(size) || base->number == no_index_number)) {
    return refuse_address(text);
  }
  if (index != nullptr && (is_pc_relative || !(index->type.has(op::vector_sizes) ||
                                               index->type.has_all(size | op::base_index)))) {
    return refuse_address(text);
  }

  const insn_template& row = insn.first_template();
  // An address relative to the instruction pointer has no SIB byte, so it has no room for what
  // these rows need.
  if (is_pc_relative &&
      (has_split_address(row) || row.opcode_modifier.vec_sib == vec_sib_kind::sib_memory)) {
    kel_error("`%s' cannot be used here", text);
    return false;
  }
  if (insn.log2_scale != 0 && is_bound_table_access(row)) {
    kel_warn("register scaling is being ignored here");
  }
  return true;
}

// One of bx, bp, si and di, or one of the first two plus one of the last two.
bool check_16bit_address(std::string_view text) {
  if (insn.disp_pref == displacement_preference::bits32) return refuse_pseudo_prefix("{disp32}");
  const reg_entry* const base = insn.base_reg;
  const reg_entry* const index = insn.index_reg;
  constexpr operand_bits usable = op::word | op::base_index;
  if (base != nullptr && !base->type.has_all(usable)) return refuse_address(text);
  if (index == nullptr) return true;
  // The registers are numbered bx 3, bp 5, si 6 and di 7, so `(%bx,%si)` passes and `(%si,%bx)`
  // does not. An index without a base, or any scale but 1, is refused too.
  const bool is_pair = base != nullptr && base->number < si_number && index->type.has_all(usable) &&
                       index->number >= si_number;
  return (is_pair && insn.log2_scale == 0) || refuse_address(text);
}

bool check_address_registers(unsigned operand, bool is_first, std::string_view text) {
  const code_mode size = i386_addressing_mode();
  if (has_string_address(is_first)) return check_string_address(operand, is_first, size, text);
  return size == code_mode::code16 ? check_16bit_address(text)
                                   : check_wide_address(register_size_of(size), text);
}

}  // namespace

bool has_split_address(const insn_template& row) {
  return is_bound_table_access(row) ||
         (row.base_opcode == opcode::bndmk &&
          row.opcode_modifier.opcode_prefix == opcode_prefix_kind::prefix_f3);
}

code_mode i386_addressing_mode() {
  if (insn.has_prefix(address_slot)) {
    return target.mode == code_mode::code32 ? code_mode::code16 : code_mode::code32;
  }
  const code_mode size = inferred_address_size();
  // A later call finds this prefix and gets the same size from the branch above.
  if (size != target.mode) add_prefix(prefix::address_size);
  return size;
}

bool maybe_adjust_templates() {
  const template_group all = insn.templates;
  const auto first = std::find_if(all.begin(), all.end(), is_string_instruction);
  const template_group strings{first, std::find_if_not(first, all.end(), is_string_instruction)};
  if (strings.empty() || strings.size() == all.size()) return true;
  // Narrowed before the check, because has_string_address reads the templates to choose the string
  // rules.
  insn.templates = strings;
  return check_address_registers(insn.memory_operand(), true, insn.first_mem_text);
}

bool record_memory_operand(std::string_view text) {
  const bool is_first = insn.mem_operand_count == 0;
  if (!check_address_registers(insn.current_operand, is_first, text)) return false;
  insn.op_flags[insn.current_operand].set(operand_memory);
  if (is_first) insn.first_mem_text = text;
  // Counted last: inferred_address_size looks at the registers only while the count is 0, so
  // counting earlier would make `(%eax)` in 64-bit code a 64-bit address.
  ++insn.mem_operand_count;
  return true;
}

}  // namespace kel::x86
