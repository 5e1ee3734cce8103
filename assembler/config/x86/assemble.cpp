// The road of one instruction, from its text to its bytes: parse, match, size, encode, write. Each
// step works on `insn` and reports its own errors, and the first to fail drops the instruction.

#include "assembler/config/x86/encoding/load_hardening.h"
#include "assembler/config/x86/encoding/operand_encoding.h"
#include "assembler/config/x86/encoding/optimizer.h"
#include "assembler/config/x86/encoding/output.h"
#include "assembler/config/x86/encoding/vector_prefix.h"
#include "assembler/config/x86/hooks.h"
#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/matching/operand_size.h"
#include "assembler/config/x86/matching/prefix_rules.h"
#include "assembler/config/x86/matching/template_match.h"
#include "assembler/config/x86/matching/value_sizes.h"
#include "assembler/config/x86/statement_cache.h"
#include "assembler/config/x86/syntax/mnemonic.h"
#include "assembler/config/x86/syntax/operand_list.h"
#include "assembler/fragments/frag.h"
#include "assembler/input/cursor.h"

namespace kel {
namespace x86 {
namespace {

constexpr kel_value breakpoint_vector = 3;

constexpr cpu_flags sse_features{cpu_feature::sse,    cpu_feature::sse2,   cpu_feature::sse3,
                                 cpu_feature::ssse3,  cpu_feature::sse4_1, cpu_feature::sse4_2,
                                 cpu_feature::pclmul, cpu_feature::aes,    cpu_feature::sha,
                                 cpu_feature::gfni};

const insn_template* parse_and_match(char* statement) {
  char* const operands = parse_insn(statement);
  if (operands == nullptr) return nullptr;
  const size_suffix mnemonic_suffix = insn.suffix;
  if (!parse_operands(operands)) return nullptr;

  if (insn.imm_operand_count != 0) optimize_imm();
  if (insn.disp_operand_count != 0 && insn.disp_pref != displacement_preference::bits32 &&
      !(in_64bit_code() && insn.first_template().name() == "movabs")) {
    narrow_displacements();
  }
  return match_template(mnemonic_suffix);
}

// Code that mixes SSE with AVX is slow on some processors.
void check_for_sse() {
  const insn_template& tmpl = insn.tmpl;
  if (tmpl.opcode_modifier.no_avx || !tmpl.cpu_flags.has(sse_features) ||
      tmpl.cpu_flags.has(cpu_feature::avx | cpu_feature::avx512f)) {
    return;
  }
  constexpr util::FormatText message = "SSE instruction `%s' is used";
  if (target.sse_check == check_level::error) {
    kel_error(message, tmpl.name());
  } else {
    kel_warn(message, tmpl.name());
  }
}

// Leaves each operand the one type that it is encoded as.
bool settle_sizes() {
  if (options.optimize_level != 0 && !insn.no_optimize && insn.tmpl.opcode_modifier.optimize) {
    shorten_encoding();
  }
  if (!process_suffix()) return false;
  for (unsigned n = 0; n < insn.operand_count; ++n) insn.op_types[n] &= insn.tmpl.operand_types[n];
  if (insn.imm_operand_count == 0) return true;
  if (!finalize_imm()) return false;

  const bool is_breakpoint = insn.tmpl.base_opcode == opcode::interrupt && insn.tmpl.is_legacy() &&
                             insn.expr(0).op == expr_op::constant &&
                             insn.expr(0).add_number == breakpoint_vector;
  if (is_breakpoint) insn.tmpl.base_opcode = opcode::int3;
  if (is_breakpoint || insn.op_types[0].has(op::imm1)) insn.imm_operand_count = 0;
  return true;
}

bool encode(const insn_template& row) {
  if (insn.operand_count != 0) {
    if (!process_operands()) return false;
  } else if (insn.tmpl.opcode_modifier.deprecated_form && !options.quiet_warnings) {
    kel_warn("translating to `%sp'", insn.tmpl.name());
  }

  if (insn.tmpl.is_legacy()) {
    if (in_64bit_code()) add_rex_prefix();
    return true;
  }
  if (!check_prefixes_before_vex()) return false;
  if (insn.tmpl.is_vex()) {
    build_vex_prefix(row);
  } else {
    build_evex_prefix();
  }
  return true;
}

void remember_as_last_item() {
  if (insn.tmpl.opcode_modifier.is_prefix) {
    target.last_insn = {item_kind::prefix, current_section, insn.tmpl.name(), kel_where()};
  } else {
    target.last_insn.kind = item_kind::instruction;
  }
}

// False after an error that has dropped the instruction.
bool assemble_afresh(char* statement, InstructionBytes& out) {
  insn.reset();
  const insn_template* const row = parse_and_match(statement);
  if (row == nullptr) return false;
  if (target.sse_check != check_level::none) check_for_sse();
  if (!apply_prefix_rules() || !settle_sizes() || !encode(*row)) return false;

  if (fences_branches() && !insert_lfence_before()) return false;
  output_insn(out);
  if (options.lfence_after_load) insert_lfence_after();
  remember_as_last_item();
  return true;
}

uint32_t message_count() { return kel_warning_count() + kel_error_count(); }

// Whether the same text will give the same bytes, and have no other effect.
bool is_repeatable() {
  const opcode_modifier& modifier = insn.tmpl.opcode_modifier;
  const bool inserts_bytes =
      options.align_branch_power != 0 || options.lfence_after_load || fences_branches();
  return !insn.has_expression && modifier.jump == jump_kind::none && !modifier.is_prefix &&
         !inserts_bytes;
}

[[gnu::noinline]] void assemble_and_cache(char* statement, std::string_view text,
                                          CachedStatement& slot) {
  const uint32_t earlier_messages = message_count();
  InstructionBytes out;
  if (assemble_afresh(statement, out) && is_repeatable() && message_count() == earlier_messages) {
    slot.store(text, out.bytes());
  }
}

}  // namespace
}  // namespace x86

void md_assemble(char* statement) {
  using namespace x86;
  const std::string_view text = input_since(statement);
  CachedStatement& slot = CachedStatement::slot_for(text);
  if (!slot.holds(text)) {
    assemble_and_cache(statement, text, slot);
    return;
  }
  output_known_bytes(slot.bytes());
  target.last_insn.kind = item_kind::instruction;
}

}  // namespace kel
