// The size comes from the first of these that gives one: the mnemonic, a register operand, the code
// mode for stack operations and branches, and last a default that draws a message.

#include "assembler/config/x86/matching/operand_size.h"

#include <bit>

#include "assembler/config/x86/matching/mismatch.h"
#include "assembler/config/x86/matching/vector_operands.h"

namespace kel::x86 {
namespace {

// A reference into insn.tmpl, the instruction's own copy of the template. Writes through it, such
// as clearing `width`, leave the shared table unchanged.
opcode_modifier& modifier() { return insn.tmpl.opcode_modifier; }
// The bits are named for refusal, so accepts(no_l_suffix) is true when the template does take `l'.
bool accepts(suffix_set suffix) { return !modifier().refuses(suffix); }

bool refuse(util::FormatText message) {
  kel_error(message, insn.tmpl.name());
  return false;
}

// movsx, movzx and movsxd, whose suffix is the size of the source.
bool is_extending_move() {
  const uint32_t code = insn.tmpl.base_opcode;
  // Outside 64-bit mode the opcode of movsxd belongs to arpl, so the opcode alone doesn't identify
  // it.
  return ((code == opcode::movsx || code == opcode::movzx) && modifier().width) ||
         (code == opcode::movsxd && insn.tmpl.cpu_flags.has(cpu_feature::only_64));
}

// Its suffix is the size of the source too.
bool is_crc32() {
  // Without the F2 prefix the same opcode is movbe, hence the second test.
  return insn.tmpl.base_opcode == opcode::crc32 &&
         modifier().opcode_prefix == opcode_prefix_kind::prefix_f2;
}

// The count of a shift and the port of an input say nothing of the operand size.
bool has_fixed_size(operand_type wanted) {
  // The accumulator is left out because it comes in several sizes: %al, %ax and %eax each tell the
  // operand size.
  return !wanted.is(reg_instance::none) && !wanted.is(reg_instance::accumulator);
}

// Goes from the last operand to the first and takes the first integer register that may decide.
// For `out %al, %dx` the port is skipped and %al gives `b'; for `shl %cl, (%ebx)` nothing is left
// and the result is none. Of crc32, just operand 0 is looked at, since that is its source.
size_suffix suffix_from_registers(unsigned count, bool extends) {
  for (unsigned n = is_crc32() ? 1 : count; n-- > 0;) {
    if (has_fixed_size(insn.tmpl.operand_types[n])) continue;
    const size_suffix suffix = suffix_of_register(insn.op_types[n]);
    if (suffix != size_suffix::none) return suffix;
  }
  // An extending move gets here when its source is no integer register, as in `movsx (%ebx),
  // %eax'. AT&T syntax then takes a byte source, while Intel syntax leaves the size open.
  return extends && !target.intel_syntax ? size_suffix::b : size_suffix::none;
}

// Operand n must be a register and insn.suffix must be set, as both are printed.
bool refuse_with_suffix(unsigned n) {
  kel_error("`%s%s' not allowed with `%s%c'", target.register_prefix, insn.reg(n).name(),
            insn.tmpl.name(), insn.suffix);
  return false;
}

// With suffix `b' an integer register must be a byte register. The port is exempt, so that `inb
// %dx, %al' passes, and so is the destination of crc32, which is wider than its source.
bool check_byte_registers(unsigned count) {
  for (unsigned n = is_crc32() ? 1 : count; n-- > 0;) {
    const operand_type given = insn.op_types[n];
    const bool is_port = insn.tmpl.operand_types[n].is(reg_instance::port);
    if (given.is(reg_class::general) && !given.has(op::byte) && !is_port) {
      return refuse_with_suffix(n);
    }
  }
  return true;
}

// In Intel syntax the size of a conversion's memory source passes for a suffix, although it is the
// destination that decides.
bool follows_destination(operand_type given) {
  if (!target.intel_syntax || insn.op_types[0].is(reg_class::simd)) return false;
  // For example, a dword memory source gives `l' while the destination is a 64-bit register: if
  // the template has to_qword, the register wins and the caller changes the suffix to `q'.
  return insn.suffix == size_suffix::l
             ? modifier().to_qword && given.has(op::qword)
             : insn.suffix == size_suffix::q && modifier().to_dword && given.has(op::dword);
}

// A register must have the suffix's size wherever the template would let it.
bool check_wide_registers(unsigned count, operand_bits size) {
  for (unsigned n = count; n-- > 0;) {
    const operand_type given = insn.op_types[n];
    const operand_type wanted = insn.tmpl.operand_types[n];
    // Passed over are registers that already have the size, operands that aren't integer
    // registers, and places where the template wants neither a general register nor the
    // accumulator.
    if (given.has(size) || !given.is(reg_class::general) || !given.has(op::element_sizes) ||
        !(wanted.is(reg_class::general) || wanted.is(reg_instance::accumulator))) {
      continue;
    }
    if (given.has(op::byte)) {
      // `movl %al, %ebx' fails here. A place where the template takes neither a word nor a dword
      // isn't an error, as the byte register is then what it asks for.
      if (wanted.has(op::word | op::dword)) return refuse_with_suffix(n);
    } else if (wanted.has(size)) {
      if (!follows_destination(given)) {
        kel_error("incorrect register `%s%s' used with `%c' suffix", target.register_prefix,
                  insn.reg(n).name(), insn.suffix);
        return false;
      }
      // The suffix was that of the memory source. From here on it is the destination's, so the
      // remaining operands aren't compared with the old size.
      insn.suffix = suffix_of_register(given);
      return true;
    }
  }
  return true;
}

// The size of an Intel memory operand, where the template has no use for it.
bool is_idle_suffix() {
  switch (insn.suffix) {
    case size_suffix::b: return !accepts(no_b_suffix);
    case size_suffix::w: return !accepts(no_w_suffix);
    case size_suffix::l:
    case size_suffix::q:
      // A conversion to a dword or qword still needs `l' or `q', even if the template refuses it
      // as a suffix, so these two aren't idle there.
      return !accepts(insn.suffix == size_suffix::l ? no_l_suffix : no_q_suffix) &&
             !modifier().to_dword && !modifier().to_qword;
    default: return false;
  }
}

bool reconcile_with_registers(bool extends) {
  // The destination of an extending move is left out, because its size differs from the suffix by
  // design.
  const unsigned count = insn.operand_count - (extends ? 1 : 0);
  // The suffix of crc32 describes the source, so it can't show a 64-bit destination. With suffix
  // `b', encode_suffix adds nothing, and REX.W would be lost if it weren't set here.
  if (is_crc32() && insn.tmpl.operand_types[1].has(op::qword)) insn.rex |= rex_w;
  if (insn.suffix == size_suffix::none) {
    // This may still be none, which sends process_suffix on to needs_a_size.
    insn.suffix = suffix_from_registers(count, extends);
    return true;
  }
  const bool size_is_ignored = target.intel_syntax && modifier().ignore_size();
  if (size_is_ignored && is_idle_suffix()) {
    insn.suffix = size_suffix::none;
    return true;
  }
  switch (insn.suffix) {
    case size_suffix::l: return check_wide_registers(count, op::dword);
    case size_suffix::b: return check_byte_registers(count);
    case size_suffix::w: return check_wide_registers(count, op::word);
    case size_suffix::q: return check_wide_registers(count, op::qword);
    default: break;
  }
  // Left over are suffixes with no integer register size, such as `s'. They are an error unless
  // Intel syntax and the template agree to ignore the size.
  if (!size_is_ignored) report_mismatch(match_error::invalid_suffix);
  return size_is_ignored;
}

// ".code16vix" gives stack operations 32 bits, as a compiler's 32-bit output assumes.
size_suffix stack_suffix() {
  // None here isn't a failure: needs_a_size then lets most default_size templates through without
  // a suffix.
  if (!target.stack_is_32bit) return size_suffix::none;
  const uint32_t code = insn.tmpl.base_opcode;
  if (code == opcode::iret) {
    kel_warn("generating 16-bit `iret' for .code16vix directive");
    return size_suffix::w;
  }
  if (code == opcode::push_segment || code == opcode::pop_segment) {
    kel_warn("generating 32-bit `%s', unlike earlier kel versions", insn.tmpl.name());
  }
  return size_suffix::l;
}

bool follows_code_mode() {
  // In this opcode group the extensions 0 to 3 are sgdt, sidt, lgdt and lidt. Later ones, such as
  // invlpg, don't take their size from the code mode.
  constexpr uint16_t last_descriptor_table_extension = 3;
  const jump_kind jump = modifier().jump;
  return jump == jump_kind::absolute || jump == jump_kind::byte || jump == jump_kind::far ||
         (insn.tmpl.base_opcode == opcode::descriptor_table_group &&
          insn.tmpl.extension_opcode <= last_descriptor_table_extension);
}

size_suffix code_mode_suffix() {
  if (in_16bit_code()) return accepts(no_w_suffix) ? size_suffix::w : size_suffix::none;
  if (in_64bit_code() && accepts(no_q_suffix)) {
    // A template that takes both `l' and `q' gets no suffix here unless it is a byte jump, so the
    // choice is left to the default and its message.
    const bool is_quad = modifier().jump == jump_kind::byte || !accepts(no_l_suffix);
    return is_quad ? size_suffix::q : size_suffix::none;
  }
  return accepts(no_l_suffix) ? size_suffix::l : size_suffix::none;
}

bool determine_suffix(bool extends) {
  // Indexed by the value of size_kind, so the order must match that enumeration.
  constexpr size_suffix by_size_kind[] = {size_suffix::none, size_suffix::w, size_suffix::l,
                                          size_suffix::q};
  // A size fixed by the template replaces whatever suffix was there. The branches are tried in
  // order, and the first that applies ends the search even if it finds no suffix.
  if (modifier().size != size_kind::none) {
    insn.suffix = by_size_kind[static_cast<size_t>(modifier().size)];
  } else if (insn.reg_operand_count != 0 && !modifier().addr_prefix_op_reg &&
             (insn.operand_count > 1 || insn.op_types[0].is(reg_class::general))) {
    return reconcile_with_registers(extends);
  } else if (insn.suffix != size_suffix::none) {
    return true;
  } else if (modifier().default_size()) {
    insn.suffix = stack_suffix();
  } else if (follows_code_mode()) {
    insn.suffix = code_mode_suffix();
  }
  return true;
}

bool needs_a_size() {
  const bool has_default =
      modifier().default_size() && !(in_64bit_code() && accepts(no_l_suffix | no_q_suffix));
  // A data size prefix or REX.W that is already present has settled the size. A template that
  // takes `s' is asked for a size just when it has float_mf.
  return !has_default && !modifier().ignore_size() && !insn.has_prefix(data_slot) && !has_rex_w() &&
         (!accepts(no_s_suffix) || modifier().float_mf);
}

// Each bit that survives is one suffix the user could have meant. A template that refuses `s' and
// the long double suffix leaves b, w and l, so 3, and a fourth in 64-bit code if it takes `q'.
int count_accepted_suffixes() {
  suffix_set suffixes = no_b_suffix | no_w_suffix | no_l_suffix | no_s_suffix | no_ld_suffix;
  suffixes.set(no_q_suffix, in_64bit_code());
  return std::popcount(suffixes.without(modifier().refused_suffixes).bits());
}

// The lengths that a memory operand of unstated size may have, when no other operand decides.
int count_open_vector_lengths() {
  // Without AVX512VL an EVEX instruction has 512 bits, so no length is open. The template's evex
  // field is settled here as well, a side effect of the count.
  const bool is_512_only = insn.tmpl.is_evex() && !cpu_has(cpu_feature::avx512vl);
  if (is_512_only && modifier().evex == evex_kind::from_operands) {
    modifier().evex = evex_kind::evex512;
  }
  int open_lengths = 0;
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    const operand_type wanted = insn.tmpl.operand_types[n];
    const int lengths = count_sizes(wanted, op::vector_sizes);
    if (is_512_only || lengths < 2) continue;
    // Another operand with a stated length decides for the memory operand too, so nothing is
    // ambiguous.
    if (insn.op_types[n].has(op::vector_sizes)) return 0;
    if (insn.is_memory(n) && wanted.has(op::unspecified)) open_lengths = lengths;
  }
  return open_lengths;
}

// Returns true when assembly may go on with a default, with or without a warning, and false after
// an error. In Intel syntax ambiguity is an error unless the template has default_size and the
// check level is below error.
bool report_ambiguous_size() {
  const bool intel = target.intel_syntax;
  if (intel && (!modifier().default_size() || target.operand_check == check_level::error)) {
    return refuse("ambiguous operand size for `%s'");
  }
  if (target.operand_check == check_level::error) {
    return refuse("no instruction mnemonic suffix given and no register operands; can't size `%s'");
  }
  if (target.operand_check == check_level::warning) {
    kel_warn("%s; using default for `%s'",
             intel ? "ambiguous operand size"
                   : "no instruction mnemonic suffix given and no register operands",
             insn.tmpl.name());
  }
  return true;
}

bool choose_default_suffix(bool extends) {
  int choices = count_accepted_suffixes();
  if (target.intel_syntax && !insn.tmpl.is_legacy() && !insn.broadcast_op) {
    choices += count_open_vector_lengths();
  }
  // With fewer than two choices there is nothing to confuse, and the suffix stays none. A memory
  // operand that may be xmmword or ymmword adds 2 and so is ambiguous by itself.
  if (choices < 2) return true;
  if (!report_ambiguous_size()) return false;

  if (modifier().float_mf) {
    insn.suffix = size_suffix::s;
  } else if (extends) {
    // split_extending_move replaces the suffix by the destination's, so none is chosen here.
    return true;
  } else if (in_16bit_code()) {
    insn.suffix = size_suffix::w;
  } else {
    insn.suffix = accepts(no_l_suffix) ? size_suffix::l : size_suffix::q;
  }
  return true;
}

// The width bit is for the source, and the operand size is that of the destination.
void split_extending_move() {
  // `movzwl %ax, %ecx' arrives with `w', so the width bit is set for a 16-bit source, and then the
  // suffix becomes `l'. Width must be cleared: otherwise encode_suffix would see the `l' of
  // `movzbl' and set the bit for a source that is a byte.
  if (modifier().width && insn.suffix != size_suffix::none && insn.suffix != size_suffix::b) {
    insn.tmpl.base_opcode |= opcode::width_bit;
  }
  modifier().width = false;
  insn.suffix = suffix_of_register(insn.op_types[1]);
}

bool add_size_prefix() {
  if (insn.suffix == size_suffix::q) {
    // Exchanging %rax with itself in the short form is the one-byte nop, which needs no REX.W.
    const bool is_nop = insn.tmpl.base_opcode == opcode::xchg_accumulator && insn.short_form &&
                        insn.operand_count == 2 && insn.op_values[0].reg == insn.op_values[1].reg;
    if (in_64bit_code() && !modifier().no_rex64 && modifier().vex_w == vex_w_kind::none &&
        !is_nop) {
      insn.rex |= rex_w;
    }
    return true;
  }
  // The counter of a loop has the address size.
  const bool counts = modifier().jump == jump_kind::byte;
  // True when the suffix is the mode's own size: `w' in 16-bit code, `l' elsewhere. `w' in 32-bit
  // code gives false, and so does `l' in 16-bit code, and both need a prefix.
  const bool is_default = (insn.suffix == size_suffix::l) != in_16bit_code();
  // In 64-bit code a loop counts in %rcx by default, so `l', normally the size without a prefix,
  // needs the address size prefix to select %ecx.
  if (is_default && !(counts && in_64bit_code())) return true;
  if (modifier().ignore_size() || modifier().float_mf || !insn.tmpl.is_legacy()) return true;
  return add_prefix(counts ? prefix::address_size : prefix::data_size).has_value();
}

// "data16 inc (%eax)": a size prefix rules out the byte form, unless a register has had its say.
bool prefix_implies_width() {
  if (!insn.has_prefix(data_slot) && !has_rex_w()) return false;
  const auto& wanted = insn.tmpl.operand_types;
  return insn.reg_operand_count == 0 ||
         (insn.reg_operand_count == 1 &&
          (has_fixed_size(wanted[0]) || has_fixed_size(wanted[1]) || is_crc32()));
}

bool encode_suffix() {
  uint32_t& code = insn.tmpl.base_opcode;
  switch (insn.suffix) {
    case size_suffix::none:
      if (modifier().width && prefix_implies_width()) code |= opcode::width_bit;
      return true;
    // The template's opcode already stands for these sizes.
    case size_suffix::b:
    case size_suffix::long_double: return true;
    case size_suffix::s: return add_size_prefix();
    default: break;
  }
  if (insn.suffix == size_suffix::l && modifier().float_mf) {
    // The bit is flipped to select the other memory format, as from D8 for fadds to DC for faddl.
    // No size prefix applies to x87 operands, so add_size_prefix is skipped.
    code ^= opcode::x87_format_bit;
    return true;
  }
  // The short form keeps its width bit elsewhere, because its low three bits hold the register: a
  // move of an immediate is B0 plus the register for bytes and B8 plus the register for wider
  // sizes.
  if (modifier().width) code |= insn.short_form ? opcode::short_form_width_bit : opcode::width_bit;
  return add_size_prefix();
}

// For instructions that take an address in a register: its size is the address size.
bool size_address_registers() {
  // The address size that the prefix selects: 16 bits in 32-bit code, and 32 bits in both 16-bit
  // and 64-bit code.
  const operand_bits other_size = target.mode == code_mode::code32 ? op::word : op::dword;
  if (insn.tmpl.operand_types[0].is(reg_instance::accumulator) || insn.operand_count == 1) {
    if (in_64bit_code() && insn.op_types[0].has(op::word)) {
      return refuse("16-bit addressing unavailable for `%s'");
    }
    return !insn.op_types[0].has(other_size) || add_prefix(prefix::address_size).has_value();
  }

  const bool has_no_address_register =
      insn.index_reg == nullptr &&
      (insn.base_reg == nullptr || insn.base_reg->number == instruction_pointer_number);
  // A memory operand without a base or index, or relative to the instruction pointer, doesn't show
  // an address size. The register operand then decides whether the prefix is needed.
  if (insn.mem_operand_count == 1 && has_no_address_register && !insn.has_prefix(address_slot) &&
      insn.op_types[1].is(reg_class::general) && insn.op_types[1].has(other_size)) {
    add_prefix(prefix::address_size);
  }
  const operand_bits own_size = in_64bit_code()   ? op::qword
                                : in_16bit_code() ? op::word
                                                  : op::dword;
  // The prefix changes the size for all address registers at once, so each general register must
  // match. In 64-bit code that is 32 bits with the prefix and 64 without.
  const operand_bits needed = insn.has_prefix(address_slot) ? other_size : own_size;
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    if (insn.op_types[n].is(reg_class::general) && !insn.op_types[n].has(needed)) {
      return refuse("invalid register operand size for `%s'");
    }
  }
  return true;
}

}  // namespace

// The order matters. The suffix must be final, and split for extending moves, before encode_suffix
// turns it into opcode bits and prefixes, and short_form must be set by then because the choice of
// width bit and the nop test read it.
bool process_suffix() {
  // Nothing before the split changes what the template is.
  const bool extends = is_extending_move();
  if (!determine_suffix(extends)) return false;
  if (insn.suffix == size_suffix::none && needs_a_size() && !choose_default_suffix(extends)) {
    return false;
  }
  if (extends) split_extending_move();

  if (!modifier().modrm && insn.reg_operand_count != 0 && insn.operand_count < 3) {
    const auto& wanted = insn.tmpl.operand_types;
    // Exactly one general register among the first two operands, and no ModRM byte, means that the
    // register goes into the opcode itself.
    insn.short_form = wanted[0].is(reg_class::general) != wanted[1].is(reg_class::general);
  }
  return encode_suffix() && (!modifier().addr_prefix_op_reg || size_address_registers());
}

}  // namespace kel::x86
