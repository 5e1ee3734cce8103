// Most templates of a mnemonic differ from the instruction in the kind of the first or the last
// operand, and a few ANDs pass them over. The full tests run on the rest. When nothing fits, the
// reason given is that of the template that got furthest, or else of the last one.
//
// Among legacy templates, the choice depends on nothing but the outline of the instruction (the
// mnemonic, the types and the counts of the operands, the suffixes, a few prefixes) and on the
// settings. The choices made lately are kept by their outline, in a few words that compare at once.

#include "assembler/config/x86/matching/template_match.h"

#include <array>
#include <bit>
#include <utility>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/matching/availability.h"
#include "assembler/config/x86/matching/mismatch.h"
#include "assembler/config/x86/matching/vector_operands.h"
#include "assembler/config/x86/tables/mnemonic_index.h"
#include "assembler/settings_count.h"
#include "assembler/shortcuts.h"

namespace kel::x86 {
namespace {

constexpr operand_bits size_bits = op::all_sizes | op::unspecified;

// The kinds of the outer operands. A template that fits shares a bit with each.
class OperandOutline {
 public:
  OperandOutline() : count_(insn.operand_count) {
    if (count_ == 0) return;
    first_ = kind_of(insn.op_types[0]);
    last_ = kind_of(insn.op_types[count_ - 1]);
  }

  bool may_fit(const insn_template& row) const {
    if (row.operand_count != count_) return false;
    if (count_ == 0) return true;
    const uint32_t first = row.operand_types[0].word();
    const uint32_t last = row.operand_types[count_ - 1].word();
    return ((first & first_) != 0 && (last & last_) != 0) ||
           (row.opcode_modifier.direction && (last & first_) != 0 && (first & last_) != 0);
  }

 private:
  static uint32_t kind_of(operand_type type) {
    return type.has(op::base_index) ? op::base_index.bits() : type.without(size_bits).word();
  }

  unsigned count_;
  uint32_t first_ = 0;
  uint32_t last_ = 0;
};

// The bit of a template that refuses the instruction's suffix.
suffix_set suffix_check(size_suffix mnemonic_suffix) {
  switch (mnemonic_suffix) {
    case size_suffix::l: return no_l_suffix;
    case size_suffix::b: return no_b_suffix;
    case size_suffix::w: return no_w_suffix;
    case size_suffix::s: return no_s_suffix;
    case size_suffix::q: return no_q_suffix;
    default: return insn.suffix == size_suffix::long_double ? no_ld_suffix : suffix_set{};
  }
}

bool suits_isa64(isa64_kind isa) {
  switch (options.isa64) {
    case isa64_choice::amd64: return isa < isa64_kind::intel64;
    case isa64_choice::intel64: return isa != isa64_kind::amd64 || !in_64bit_code();
    case isa64_choice::unspecified: break;
  }
  return isa != isa64_kind::intel64;
}

// The tests that do not look at the operands.
match_error check_form(const insn_template& row, suffix_set suffix) {
  const opcode_modifier& modifier = row.opcode_modifier;
  if (template_cpu_match(row) != perfect_cpu_match) return match_error::unsupported;
  if (modifier.pseudo_vex_prefix && insn.vec_pref != vector_preference::vex &&
      insn.vec_pref != vector_preference::vex3) {
    return match_error::unsupported;
  }
  if (modifier.att_mnemonic && target.intel_mnemonic) return match_error::intel_mnemonic;
  if (target.intel_syntax ? modifier.att_syntax : modifier.intel_syntax) return match_error::syntax;
  if (modifier.isa64 != isa64_kind::any && !suits_isa64(modifier.isa64)) return match_error::syntax;
  return modifier.refuses(suffix) ? match_error::invalid_suffix : match_error::none;
}

// The sizes in which the given operand must stay within the template's.
operand_bits sizes_to_compare(unsigned n, operand_type wanted) {
  constexpr operand_bits general_sizes = op::element_sizes | op::tbyte;
  constexpr operand_bits simd_sizes = op::vector_sizes | op::tmmword;
  if (insn.is_memory(n)) return insn.broadcast_op ? op::all_sizes : size_bits;
  if (!wanted.is(reg_instance::none)) return general_sizes | simd_sizes;
  if (wanted.is(reg_class::general)) return general_sizes;
  return wanted.is(reg_class::simd) ? simd_sizes : operand_bits{};
}

[[gnu::noinline]] bool size_fits(const insn_template& row, unsigned n, operand_type wanted) {
  const operand_type given = insn.op_types[n];
  if (row.opcode_modifier.any_size && !given.is(reg_class::general) && !given.is(reg_class::simd)) {
    return true;
  }
  if (given.has(op::vector_sizes) && insn.is_memory(n)) wanted = memory_sizes_of(row, wanted);
  return given.bits(sizes_to_compare(n, wanted)).without(wanted.bits()).empty();
}

// Whether the given sizes lie within the template's, which settles it unless the template narrows
// them: that it may do to the vector sizes of memory.
bool plainly_fits(unsigned n, operand_type given, operand_type wanted) {
  const operand_bits beyond = size_bits.without(wanted.bits());
  if (!given.has(beyond | op::vector_sizes)) return true;
  return !insn.is_memory(n) && !given.has(beyond);
}

enum class order { straight, reversed };

template <order Order>
operand_pairing pairing_of(const insn_template& row, unsigned n) {
  return {insn.op_types[n],
          row.operand_types[Order == order::straight ? n : insn.last_operand() - n]};
}

template <order Order>
bool operand_size_match(const insn_template& row) {
  const jump_kind jump = row.opcode_modifier.jump;
  if (jump != jump_kind::none && jump != jump_kind::absolute) return true;
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    const auto [given, wanted] = pairing_of<Order>(row, n);
    if (!plainly_fits(n, given, wanted) && !size_fits(row, n, wanted)) return false;
  }
  return true;
}

bool sizes_fit_reversed(const insn_template& row) {
  return row.opcode_modifier.direction && operand_size_match<order::reversed>(row);
}

bool has_only_vector_operands(const insn_template& row) {
  const auto is_vector = [&row](unsigned n) {
    const operand_type type = row.operand_types[n];
    return type.is(reg_class::mmx) || type.is(reg_class::simd) || type.is(reg_class::mask);
  };
  const unsigned first = insn.imm_operand_count;
  return first < row.operand_count && is_vector(first) &&
         (first + 1 == row.operand_count || is_vector(first + 1));
}

// An integer of 64 bits needs 64-bit code, and one of 32 bits an i386.
bool exceeds_general_registers(const insn_template& row) {
  if (insn.suffix == size_suffix::q) {
    const bool is_cmpxchg8b = row.base_opcode == opcode::cmpxchg8b && row.extension_opcode == 1;
    if (in_64bit_code() || is_cmpxchg8b) return false;
  } else if (insn.suffix != size_suffix::l || cpu_has(cpu_feature::i386)) {
    return false;
  }
  const x87_kind x87 = float_mnemonic_kind(row.name());
  const bool size_is_ignored = target.intel_syntax
                                   ? row.opcode_modifier.ignore_size() || x87 != x87_kind::none
                                   : x87 == x87_kind::integer;
  return !size_is_ignored && !has_only_vector_operands(row) &&
         row.opcode_modifier.vec_sib == vec_sib_kind::none;
}

// The short accumulator forms that would not mean what was written.
bool needs_general_form(const insn_template& row) {
  if (row.opcode_modifier.modrm) return false;
  if (row.base_opcode == opcode::mov_offset) {
    const bool has_hle_prefix =
        insn.repeat_prefix != nullptr && insn.repeat_prefix->cpu_flags.has(cpu_feature::hle);
    return insn.op_relocs[0] == qiv::QIV_RELOC_386_GOT32 ||
           (has_hle_prefix && !in_64bit_code() && insn.is_memory(1));
  }
  return row.base_opcode == opcode::xchg_accumulator && in_64bit_code() &&
         insn.operand_count == 2 && insn.op_values[0].reg == &register_table[eax_row] &&
         insn.op_values[1].reg == &register_table[eax_row];
}

bool prefers_reversed(const insn_template& row) {
  const opcode_modifier& modifier = row.opcode_modifier;
  if (insn.dir_pref == direction_preference::none || !modifier.direction ||
      insn.reg_operand_count != insn.operand_count ||
      (row.operand_types[0] & row.operand_types[1]).empty()) {
    return false;
  }
  const bool stores =
      modifier.reg_mem || row.operand_types[insn.last_operand()].has(op::base_index);
  return insn.dir_pref == direction_preference::swap ||
         stores == (insn.dir_pref == direction_preference::load);
}

bool is_unwanted_load_form(const insn_template& row) {
  const bool wants_store =
      insn.dir_pref == direction_preference::store || insn.dir_pref == direction_preference::swap;
  return wants_store && row.opcode_modifier.load_form && insn.mem_operand_count == 0;
}

bool type_fits(operand_type given, operand_type wanted) {
  if (given.has(op::base_index)) return wanted.has(op::base_index);
  return !(given & wanted).without(size_bits).empty();
}

template <order Order>
bool sizes_agree(const insn_template& row, unsigned a, unsigned b) {
  return register_operands_size_match(pairing_of<Order>(row, a), pairing_of<Order>(row, b)) ||
         is_broadcast_operand(a) || is_broadcast_operand(b);
}

// Each operand must fit, and agree in size with the one or two before it.
template <order Order>
match_error check_types(const insn_template& row) {
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    const auto [given, wanted] = pairing_of<Order>(row, n);
    if (!type_fits(given, wanted)) return match_error::operand_type;
    if (n == 0 || !row.opcode_modifier.check_reg_size) continue;
    if (!sizes_agree<Order>(row, n - 1, n) || (n > 1 && !sizes_agree<Order>(row, n - 2, n))) {
      return match_error::register_type;
    }
  }
  return match_error::none;
}

struct trial {
  match_error error = match_error::none;
  bool reversed = false;
};

trial try_template(const insn_template& row, suffix_set suffix) {
  if (const match_error error = check_form(row, suffix); error != match_error::none) return {error};
  const bool sizes_fit = operand_size_match<order::straight>(row);
  if (!sizes_fit && !sizes_fit_reversed(row)) return {match_error::operand_size};
  if (insn.absolute_jump && row.opcode_modifier.jump != jump_kind::absolute) {
    return {match_error::operand_type};
  }
  if (exceeds_general_registers(row) || needs_general_form(row)) {
    return {match_error::invalid_suffix};
  }

  if (sizes_fit) {
    match_error error = match_error::operand_size;
    if (!prefers_reversed(row)) {
      if (is_unwanted_load_form(row)) return {match_error::invalid_suffix};
      error = check_types<order::straight>(row);
    }
    if (error == match_error::none || !sizes_fit_reversed(row)) return {error};
  }
  return {check_types<order::reversed>(row), true};
}

[[gnu::cold, gnu::noinline]] match_error last_mismatch(suffix_set suffix) {
  for (size_t i = insn.templates.size(); i-- > 0;) {
    const insn_template& row = insn.templates[i];
    if (row.operand_count == insn.operand_count) return try_template(row, suffix).error;
  }
  return match_error::number_of_operands;
}

uint32_t direction_bits(const insn_template& row) {
  const operand_type first = row.operand_types[0];
  const operand_type both = first.bits() | row.operand_types[insn.last_operand()].bits();
  const uint32_t reverse_operation = row.opcode_modifier.float_r ? opcode::x87_reverse_bit : 0;
  if (first.has(op::tbyte)) return opcode::x87_direction_bit | reverse_operation;
  const bool is_simd = both.has(op::xmmword) || first.is(reg_class::mmx) ||
                       row.operand_types[insn.last_operand()].is(reg_class::mmx) ||
                       !row.is_legacy();
  return is_simd ? opcode::simd_direction_bit(row.base_opcode) : opcode::direction_bit;
}

void reverse_template() {
  insn_template& tmpl = insn.tmpl;
  opcode_modifier& modifier = tmpl.opcode_modifier;
  tmpl.base_opcode ^= direction_bits(tmpl);
  std::swap(tmpl.operand_types[0], tmpl.operand_types[insn.last_operand()]);

  // With three operands, or two that will become three, neither end may be memory and so show which
  // of them is ModRM.rm.
  const bool has_third_operand = insn.operand_count > 2 || modifier.sse2avx;
  modifier.reg_mem = modifier.modrm && has_third_operand && !modifier.reg_mem;
}

void warn_about_form(const insn_template& row) {
  const opcode_modifier& modifier = row.opcode_modifier;
  if (modifier.jump == jump_kind::absolute && !insn.absolute_jump && !target.intel_syntax &&
      !options.quiet_warnings) {
    kel_warn("indirect %s without `*'", row.name());
  }
  if (modifier.is_prefix && modifier.ignore_size() && !options.quiet_warnings) {
    kel_warn("stand-alone `%s' prefix", row.name());
  }
}

void adopt(const insn_template& row, bool reversed) {
  warn_about_form(row);
  insn.tmpl = row;
  if (row.opcode_modifier.disp8_shift != 0) compress_displacement(row);
  if (reversed) reverse_template();
}

uint64_t byte_at(unsigned position, auto value) {
  return uint64_t{static_cast<uint8_t>(value)} << 8 * position;
}

constexpr unsigned max_outlined_operands = 3;

bool has_relocation() {
  for (unsigned n = 0; n < insn.operand_count; ++n) {
    if (insn.op_relocs[n] != qiv::QIV_RELOC_NONE) return true;
  }
  return false;
}

// Whether the outline decides the choice: for a mnemonic without vector templates, which have
// rules of their own, and not with masks, rounding or vector indexes, nor with the prefixes of the
// repeat kind or relocations, which some forms refuse, nor in 64-bit code, where some forms test
// the registers by name.
bool outline_decides() {
  const bool has_vector_index =
      insn.index_reg != nullptr && insn.index_reg->type.has(op::vector_sizes);
  return insn.templates.back().is_legacy() && insn.operand_count <= max_outlined_operands &&
         !in_64bit_code() && insn.vec_pref == vector_preference::none && !insn.mask_op &&
         !insn.rounding_op && !insn.broadcast_op && !has_vector_index &&
         insn.repeat_prefix == nullptr && !has_relocation();
}

// A template by its place in the table.
uint16_t number_of(const insn_template& row) {
  return static_cast<uint16_t>(&row - template_table);
}

// All that the tests of a template read of the instruction, when the outline decides, and the
// count of the settings, which decide the rest.
struct match_outline {
  uint64_t types = 0;            // of the first two operands
  uint64_t third_and_flags = 0;  // the third one's type, the operands' flags and their count
  uint64_t counts = 0;           // of the kinds of operands, the suffixes, and some prefixes
  uint64_t settings = 0;         // their count; 0 in an empty entry
  uint16_t templates = 0;        // the first of the mnemonic
};

match_outline outline_of(size_suffix mnemonic_suffix) {
  // Operands beyond the count are stale.
  const unsigned count = insn.operand_count;
  const auto type = [count](unsigned n) { return n < count ? insn.op_types[n].word() : 0U; };
  const auto flags = [count](unsigned n) {
    return n < count ? byte_at(n, insn.op_flags[n].bits()) : 0U;
  };
  return {type(0) | uint64_t{type(1)} << 32,
          type(2) | (flags(0) | flags(1) | flags(2) | byte_at(max_outlined_operands, count)) << 32,
          byte_at(0, insn.imm_operand_count) | byte_at(1, insn.reg_operand_count) |
              byte_at(2, insn.mem_operand_count) | byte_at(3, mnemonic_suffix) |
              byte_at(4, insn.suffix) | byte_at(5, insn.dir_pref) | byte_at(6, insn.absolute_jump) |
              byte_at(7, insn.has_prefix(data_slot)),
          SettingsCount::now(), number_of(insn.first_template())};
}

// A choice of a template whose displacements are not scaled, with its outline laid out flat.
struct remembered_match {
  uint64_t types = 0;
  uint64_t third_and_flags = 0;
  uint64_t counts = 0;
  uint64_t settings = 0;
  uint16_t templates = 0;
  uint16_t row = 0;
  bool reversed = false;

  remembered_match() = default;
  remembered_match(const match_outline& outline, const insn_template& chosen, bool is_reversed)
      : types(outline.types),
        third_and_flags(outline.third_and_flags),
        counts(outline.counts),
        settings(outline.settings),
        templates(outline.templates),
        row(number_of(chosen)),
        reversed(is_reversed) {}

  bool holds(const match_outline& outline) const {
    return types == outline.types && third_and_flags == outline.third_and_flags &&
           counts == outline.counts && settings == outline.settings &&
           templates == outline.templates;
  }
};

class RememberedMatches {
 public:
  const remembered_match* recall(const match_outline& outline) {
    const remembered_match& entry = entry_for(outline);
    return entry.holds(outline) ? &entry : nullptr;
  }

  // After `recall` of the same outline has failed.
  void remember(const match_outline& outline, const insn_template& row, bool reversed) {
    entry_for(outline) = {outline, row, reversed};
  }

 private:
  static constexpr unsigned index_bits = 11;

  remembered_match& entry_for(const match_outline& outline) {
    constexpr uint64_t golden_ratio = 0x9e3779b97f4a7c15;
    const uint64_t mixed =
        ((outline.templates ^ outline.types * golden_ratio ^ outline.third_and_flags) *
         golden_ratio) ^
        outline.counts;
    return entries_[mixed * golden_ratio >> (64 - index_bits)];
  }

  std::array<remembered_match, size_t{1} << index_bits> entries_{};
};

constinit RememberedMatches remembered_matches;

// How a template was chosen: whether the choice may be remembered, and whether the operands were
// taken in reverse.
struct choice {
  bool may_be_remembered = false;
  bool reversed = false;
};

[[gnu::flatten, gnu::noinline]] const insn_template* choose_template(size_suffix mnemonic_suffix,
                                                                     choice& made) {
  const suffix_set suffix = suffix_check(mnemonic_suffix);
  const OperandOutline outline;
  match_error specific_error = match_error::none;
  for (const insn_template& row : insn.templates) {
    if (!outline.may_fit(row)) continue;
    const trial result = try_template(row, suffix);
    if (result.error != match_error::none) continue;
    if (const match_error error = check_vector_rules(row); error != match_error::none) {
      specific_error = error;
      continue;
    }
    adopt(row, result.reversed);
    made = {.may_be_remembered = specific_error == match_error::none && row.is_legacy() &&
                                 row.opcode_modifier.disp8_shift == 0,
            .reversed = result.reversed};
    return &row;
  }
  report_mismatch(specific_error != match_error::none ? specific_error : last_mismatch(suffix));
  return nullptr;
}

}  // namespace

const insn_template* match_template(size_suffix mnemonic_suffix) {
  choice made;
  if (!outline_decides() || plain_road(shortcut::template_recall)) {
    return choose_template(mnemonic_suffix, made);
  }
  const match_outline outline = outline_of(mnemonic_suffix);
  if (const remembered_match* const known = remembered_matches.recall(outline)) {
    const insn_template& row = template_table[known->row];
    adopt(row, known->reversed);
    return &row;
  }
  const insn_template* const row = choose_template(mnemonic_suffix, made);
  if (made.may_be_remembered) remembered_matches.remember(outline, *row, made.reversed);
  return row;
}

}  // namespace kel::x86
