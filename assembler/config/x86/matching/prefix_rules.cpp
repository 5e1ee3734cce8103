/*
 * Checks the prefixes of an instruction against the template chosen for it, then adds those that
 * the template or an option asks for. The state is all in insn, whose tmpl must already hold the
 * chosen template. apply_prefix_rules runs its checks in a row and stops at the first that returns
 * false; a check passes when its prefix is absent. Some errors are reported without dropping the
 * instruction, so a true result doesn't mean that no message was given.
 */
#include "assembler/config/x86/matching/prefix_rules.h"

#include "assembler/config/x86/instruction.h"

namespace kel::x86 {
namespace {

const opcode_modifier& modifier() { return insn.tmpl.opcode_modifier; }

bool refuse(util::FormatText message, std::string_view name = insn.tmpl.name()) {
  kel_error(message, name);
  return false;
}

bool refuse_after(std::string_view prefix_name) {
  kel_error("invalid instruction `%s' after `%s'", insn.tmpl.name(), prefix_name);
  return false;
}

// Several prefixes share the bytes of rep and repne. The feature of its row tells which was meant.
bool repeat_prefix_is(cpu_flags feature) {
  return insn.repeat_prefix != nullptr && insn.repeat_prefix->cpu_flags.has(feature);
}

bool has_memory_destination() {
  return insn.mem_operand_count != 0 && insn.is_memory(insn.last_operand());
}

bool check_repeat() {
  // The prefixes of lock elision and MPX share this slot but have rules of their own, in
  // check_lock_elision and check_branch_prefixes.
  if (insn.repeat_prefix == nullptr || repeat_prefix_is(cpu_feature::hle | cpu_feature::mpx)) {
    return true;
  }
  return modifier().rep_prefix_ok || refuse_after(insn.repeat_prefix->name());
}

bool check_lock() {
  if (!insn.has_prefix(lock_slot)) return true;
  // xchg means the same with its operands in either order, so memory may be the first operand here
  // and needn't be the destination.
  const bool is_exchange = insn.tmpl.base_opcode == opcode::xchg && insn.mem_operand_count != 0;
  if (modifier().is_lockable && (has_memory_destination() || is_exchange)) return true;
  kel_error("expecting lockable instruction after `lock'");
  return false;
}

bool check_data_size() {
  if (!insn.has_prefix(data_slot)) return true;
  const auto is_vector = [](unsigned n) {
    // Relies on the order of reg_class: mmx and whatever follows it count as vector classes.
    return insn.tmpl.operand_types[n].reg_class() >= reg_class::mmx;
  };
  // Immediates come first among the operands, so this is the first that can be a register or
  // memory.
  const unsigned first = insn.imm_operand_count;
  return (insn.tmpl.is_legacy() && !is_vector(first) && !is_vector(first + 1)) ||
         refuse("data size prefix invalid with `%s'");
}

bool check_lock_elision() {
  if (!repeat_prefix_is(cpu_feature::hle)) return true;
  const std::string_view name = insn.repeat_prefix->name();
  switch (modifier().hle_prefix_ok) {
    case hle_kind::none: return refuse_after(name);
    case hle_kind::with_lock:
      return insn.has_prefix(lock_slot) || refuse("missing `lock' with `%s'", name);
    case hle_kind::any: return true;
    // Such a template goes on to the tests below: the prefix must be xrelease, and the destination
    // must be memory, as in a plain store that frees a lock.
    case hle_kind::release_only: break;
  }
  if (insn.prefix_bytes[repeat_slot] != prefix::xrelease) {
    return refuse("instruction `%s' after `xacquire' not allowed");
  }
  return has_memory_destination() ||
         refuse("memory destination needed for instruction `%s' after `xrelease'");
}

// The instruction is still assembled after these errors, if it can have the prefix at all.
bool check_branch_prefixes() {
  if (repeat_prefix_is(cpu_feature::mpx) && !modifier().bnd_prefix_ok) {
    kel_error("expecting valid branch instruction after `bnd'");
    if (!insn.tmpl.is_legacy()) return false;
  }
  if (insn.notrack && !modifier().notrack_prefix_ok) {
    kel_error("expecting indirect branch instruction after `notrack'");
  }
  return true;
}

void check_mpx_address_size() {
  if (in_64bit_code()) {
    if (insn.has_prefix(address_slot)) {
      kel_error("32-bit address isn't allowed in 64-bit MPX instructions.");
    }
  } else if (has_16bit_addresses() && (!in_16bit_code() || insn.mem_operand_count != 0)) {
    kel_error("16-bit address isn't allowed in MPX instructions");
  }
}

void add_bnd_prefix() {
  if (insn.prefix_bytes[repeat_slot] == prefix::rep) {
    kel_warn("replacing `rep'/`repe' prefix by `bnd'");
  }
  // bnd goes into the same slot as rep, so the old byte has to be removed before the new one is
  // added.
  remove_prefix(repeat_slot);
  add_prefix(prefix::bnd);
}

// One operand is always in %es, so the only override that can be encoded is the other's. Neither
// address is encoded.
bool apply_string_segments() {
  insn.disp_operand_count = 0;
  if (modifier().is_string == string_kind::plain) return true;
  const unsigned es_operand = modifier().is_string == string_kind::es_operand_1 ? 1 : 0;
  // Overrides are numbered by memory operand. If operand 0 isn't memory, the string operand is the
  // sole one and its override is in slot 0.
  const unsigned slot = insn.tmpl.operand_types[0].has(op::base_index) ? es_operand : 0;
  if (insn.seg_override[slot] != nullptr && insn.seg_override[slot] != &es_segment) {
    // Messages count operands from 1 in the order they were written. Of two operands with
    // es_operand 1, it is number 2 in AT&T syntax and 2 - 1 = 1 in Intel syntax.
    const unsigned number =
        target.intel_syntax ? insn.tmpl.operand_count - es_operand : es_operand + 1;
    kel_error("`%s' operand %u must use `%ses' segment", insn.tmpl.name(), number,
              target.register_prefix);
    return false;
  }
  // If slot 0 was the %es operand, its redundant override gives way to that of the other operand.
  // If slot 1 was, this changes nothing, and slot 0 already holds the other's.
  insn.seg_override[slot] = insn.seg_override[1];
  return true;
}

}  // namespace

bool apply_prefix_rules() {
  if (modifier().fwait && !add_prefix(prefix::wait)) return false;
  // This comes before add_bnd_prefix, so that the checks see the repeat prefix as written and not
  // its replacement.
  if (insn.prefix_count != 0 && !(check_repeat() && check_lock() && check_data_size() &&
                                  check_lock_elision() && check_branch_prefixes())) {
    return false;
  }
  if (insn.tmpl.cpu_flags.has(cpu_feature::mpx)) check_mpx_address_size();
  if (options.add_bnd_prefix && modifier().bnd_prefix_ok) add_bnd_prefix();
  return !is_string_instruction(insn.tmpl) || apply_string_segments();
}

bool check_prefixes_before_vex() {
  // The 286 introduced protected mode, which VEX encodings require.
  if (!cpu_has(cpu_feature::i286)) {
    return refuse("instruction `%s' isn't supported outside of protected mode.");
  }
  // VEX and EVEX carry the REX bits themselves, so neither a written REX prefix nor a request for
  // one can be honoured.
  if (insn.has_prefix(rex_slot) || insn.rex_pref) return refuse("REX prefix invalid with `%s'");
  return !insn.has_prefix(wait_slot) || refuse_after("wait");
}

}  // namespace kel::x86
