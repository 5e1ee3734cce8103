// The road of one instruction, from its text to its bytes: parse, match, size, encode, write. Each
// step works on `insn` and reports its own errors, and the first to fail drops the instruction.

#include <algorithm>

#include "assembler/config/x86/encoding/load_hardening.h"
#include "assembler/config/x86/encoding/operand_encoding.h"
#include "assembler/config/x86/encoding/optimizer.h"
#include "assembler/config/x86/encoding/output.h"
#include "assembler/config/x86/encoding/vector_prefix.h"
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
#include "assembler/shortcuts.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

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

// The last step of every instruction that is written, fresh or replayed, so that what comes next
// knows what it follows. A prefix is kept with its place, for the warning when something would be
// put between it and its instruction. No remembered instruction is a prefix.
void end_instruction(item_kind kind = item_kind::instruction) {
  if (kind == item_kind::prefix) {
    last_insn = {item_kind::prefix, current_section, insn.tmpl.name(), kel_where()};
  } else {
    last_insn.kind = item_kind::instruction;
  }
}

// Writes what a cache gave for the instruction.
void replay(util::Bytes bytes) {
  output_known_bytes(bytes);
  end_instruction();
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
  end_instruction(insn.tmpl.opcode_modifier.is_prefix ? item_kind::prefix : item_kind::instruction);
  return true;
}

uint32_t message_count() { return kel_warning_count() + kel_error_count(); }

bool inserts_bytes() {
  return options.align_branch_power != 0 || options.lfence_after_load || fences_branches();
}

// Whether the same text will give the same bytes, and have no other effect.
bool is_repeatable() {
  const opcode_modifier& modifier = insn.tmpl.opcode_modifier;
  return !insn.has_expression && modifier.jump == jump_kind::none && !modifier.is_prefix &&
         !inserts_bytes();
}

// Whether a name among the operands that is no register or operator word can only be a symbol,
// and the encoding leaves it alone: not where registers may be equated, nor in AT&T syntax where
// they need no '%' (Intel operands are read word by word), nor where the choice of an encoding or
// the padding could look at it.
bool names_only_symbols() {
  const bool registers_are_known = target.intel_syntax || !target.allow_naked_reg;
  return registers_are_known && !target.register_equates_possible &&
         target.mode == code_mode::code32 && options.optimize_level == 0 && !inserts_bytes() &&
         current_section != absolute_section && !input_from_string;
}

bool has_relocation_suffix() {
  return std::any_of(insn.op_relocs.begin(), insn.op_relocs.begin() + insn.operand_count,
                     [](qiv::qiv_reloc_code code) { return code != qiv::QIV_RELOC_NONE; });
}

// What the instruction left, if the symbol is all that refers to anything and is kept as it is.
std::optional<symbolic_output> output_for_symbol(const InstructionBytes& out, const symbol& sym) {
  const opcode_modifier& modifier = insn.tmpl.opcode_modifier;
  const bool has_plain_form =
      modifier.jump == jump_kind::none || modifier.jump == jump_kind::absolute ||
      modifier.jump == jump_kind::relaxable || modifier.jump == jump_kind::dword;
  if (!has_plain_form || modifier.is_prefix || insn.got_tls_reloc || has_relocation_suffix()) {
    return std::nullopt;
  }
  if (const std::optional<relaxable_jump>& jump = out.jump()) {
    if (jump->target != &sym || !out.fields().empty()) return std::nullopt;
    return symbolic_output{out.bytes(), nullptr, &*jump};
  }
  if (out.fields().size() != 1) return std::nullopt;
  const open_field& field = out.fields().front();
  if (field.value->op != expr_op::symbol || field.value->add_symbol != &sym) return std::nullopt;
  return symbolic_output{out.bytes(), &field, nullptr};
}

using StatementSet = CacheSet<CachedStatement>;

[[gnu::noinline]] void assemble_and_cache(char* statement, std::string_view text,
                                          StatementSet set) {
  const uint32_t earlier_messages = message_count();
  InstructionBytes out;
  if (assemble_afresh(statement, out) && is_repeatable() && message_count() == earlier_messages) {
    CachedStatement::store(set, cache_place::front, text, out.bytes());
  }
}

// The symbol as the parser would leave it in the instruction's expression.
// The statement's operand names the symbol, which ends its state as a mere target of ".weakref",
// as the parser's reference does.
symbol& refer_to(std::string_view name, symbol* found) {
  symbol& sym = found != nullptr ? *found : symbol_find_or_create(name);
  if (S_IS_WEAKREFD(sym)) S_CLEAR_WEAKREFD(sym);
  symbol_mark_used(sym);
  return *symbol_clone_if_forward(&sym);
}

void assemble_named(char* statement, std::string_view text, const named_operand_text& named,
                    StatementSet set) {
  // Looking is not yet a reference: a statement that fails before its operand is read refers to
  // nothing.
  symbol* const found = symbol_find_exact(named.name, true);
  const std::optional<symbol_place> place = place_of_plain_symbol(found);
  if (!place) return assemble_and_cache(statement, text, set);
  const SymbolicKey key{named, *place};
  if (key.text().empty()) return assemble_and_cache(statement, text, set);

  const CacheSet<CachedSymbolicStatement> entries = CachedSymbolicStatement::set_for(key.text());
  if (const CachedSymbolicStatement* const entry = entries.find(key.text())) {
    entry->output(refer_to(named.name, found));
    end_instruction();
    return;
  }

  const uint32_t earlier_messages = message_count();
  InstructionBytes out;
  if (!assemble_afresh(statement, out) || message_count() != earlier_messages) return;
  if (is_repeatable()) return CachedStatement::store(set, cache_place::front, text, out.bytes());
  symbol* const sym = symbol_find_exact(named.name, true);
  if (sym == nullptr) return;
  if (const std::optional<symbolic_output> output = output_for_symbol(out, *sym)) {
    CachedSymbolicStatement::store(entries, key.text(), *output);
  }
}

// Whether a number's value decides nothing but its class's form and its own bytes: not where
// the optimizer may choose another form for some values, nor where padding is added, nor in code
// of other widths, where narrowing differs.
bool numbers_change_only_their_bytes() {
  return target.mode == code_mode::code32 && options.optimize_level == 0 && !inserts_bytes();
}

// Whether the encoding writes each number as it is: not compressed into a scaled displacement,
// nor with a register in the high half of an immediate.
bool writes_numbers_whole() {
  const insn_template& tmpl = insn.tmpl;
  if (tmpl.is_legacy()) return true;
  return tmpl.is_vex() && tmpl.opcode_modifier.vex_sources != vex_sources_kind::three &&
         !tmpl.cpu_flags.has(cpu_feature::xop);
}

void assemble_numbered(char* statement, std::string_view text, const NumberedKey& key,
                       StatementSet set) {
  const CacheSet<CachedNumberedStatement> entries = CachedNumberedStatement::set_for(key.text());
  if (const CachedNumberedStatement* const entry = entries.find(key.text())) {
    std::array<uint8_t, 15> buffer;
    if (const util::Bytes bytes = entry->output_into(key, buffer); !bytes.empty()) {
      replay(bytes);
      CachedStatement::store(set, cache_place::back, text, bytes);
      return;
    }
  }

  const uint32_t earlier_messages = message_count();
  InstructionBytes out;
  if (!assemble_afresh(statement, out) || !is_repeatable() || message_count() != earlier_messages) {
    return;
  }
  const bool whole = writes_numbers_whole();
  CachedStatement::store(set, whole ? cache_place::back : cache_place::front, text, out.bytes());
  if (whole) {
    CachedNumberedStatement::store(entries, key, out.bytes(), out.numbers());
  }
}

[[gnu::noinline]] void assemble_uncached(char* statement, std::string_view text, StatementSet set) {
  const bool may_name_symbol = names_only_symbols();
  const bool may_take_numbers = numbers_change_only_their_bytes();
  if (!may_name_symbol && !may_take_numbers) return assemble_and_cache(statement, text, set);
  // Both scans start behind the mnemonic. The key of numbers is made from what the scan for a name
  // saw on its way.
  const size_t operands = start_of_operands(text);
  NumberSites sites;
  if (may_name_symbol) {
    const std::optional<named_operand_text> named =
        target.intel_syntax ? find_intel_named_operand(text, operands, sites)
                            : find_named_operand(text, operands, sites);
    if (named) return assemble_named(statement, text, *named, set);
  }
  if (may_take_numbers) {
    const NumberedKey key{text, operands, sites};
    if (!key.text().empty()) return assemble_numbered(statement, text, key, set);
  }
  assemble_and_cache(statement, text, set);
}

// The road that every cache stands for.
[[gnu::noinline]] void assemble_plainly(char* statement) {
  InstructionBytes out;
  assemble_afresh(statement, out);
}

// For a text that is not in the first way of its set, where it is mostly not at all.
[[gnu::noinline]] void assemble_past_first_way(char* statement, std::string_view text,
                                               StatementSet set) {
  const CachedStatement* const known = set.find_behind_first(text);
  if (known == nullptr) return assemble_uncached(statement, text, set);
  replay(known->bytes());
}

}  // namespace
}  // namespace x86

void md_assemble(char* statement) {
  using namespace x86;
  if (plain_road(shortcut::statement_replay)) return assemble_plainly(statement);
  const std::string_view text = input_since(statement);
  const StatementSet set = CachedStatement::set_for(text);
  if (!set.first().holds(text, set.made_under())) {
    assemble_past_first_way(statement, text, set);
    return;
  }
  replay(set.first().bytes());
}

}  // namespace kel
