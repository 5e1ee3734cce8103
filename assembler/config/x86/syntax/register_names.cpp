/*
 * Turns a register name into a row of `register_table` and decides whether the row may be used
 * now. parse_register_name folds the letters into a key, looks it up and tries the cheap
 * is_plain_register before register_usable, which asks first about the processor and then about
 * the code mode. parse_register_equate reaches the same test through a symbol that stands for a
 * register. An empty result means that the text is no usable register, and reports nothing.
 */
#include "assembler/config/x86/syntax/register_names.h"

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/cursor.h"
#include "assembler/symbols/symbol_table.h"
#include "utility-library/scoped_value.h"

namespace kel::x86 {
namespace {

constexpr auto call_frame_register_chars = register_chars.with(".");  // for "fs.base"

// The set of accepted features grows as the register gets shorter: zmmword leaves avx512f alone,
// ymmword adds avx, and xmmword adds sse as well. Tile registers stand apart and also need 64-bit
// code.
bool has_vector_register(operand_type type) {
  if (type.has(op::tmmword)) return cpu_has(cpu_feature::amx_tile) && in_64bit_code();
  cpu_flags providers = cpu_feature::avx512f;
  if (!type.has(op::zmmword)) providers |= cpu_feature::avx;
  if (type.has(op::xmmword)) providers |= cpu_feature::sse;
  return cpu_has(providers);
}

bool processor_has(const reg_entry& reg) {
  const bool has_386 = cpu_has(cpu_feature::i386);
  switch (reg.type.reg_class()) {
    case reg_class::general: return has_386 || !reg.type.has(op::dword);
    case reg_class::segment:
      if (reg.number == flat_segment_number && !target.intel_syntax) return false;
      // The i386 added fs and gs; the four segment registers numbered below them exist on every
      // x86 processor.
      return has_386 || reg.number < fs_number;
    case reg_class::control:
    case reg_class::debug: return has_386;
    case reg_class::test:
      return has_386 && !in_64bit_code() &&
             !target.isa_flags.has(cpu_feature::i586 | cpu_feature::i686);
    case reg_class::mmx: return cpu_has(cpu_feature::mmx);
    case reg_class::simd: return has_vector_register(reg.type);
    case reg_class::mask: return cpu_has(cpu_feature::avx512f);
    case reg_class::bound: return cpu_has(cpu_feature::mpx);
    case reg_class::none: break;
  }
  if (reg.type.empty() || (reg.type.has(op::dword) && !has_386)) return false;
  return reg.number != no_index_number || target.allow_index_reg;
}

// For the registers that came with 64-bit code.
bool code_mode_has(const reg_entry& reg) {
  if (reg.flags.has(reg_vrex)) {
    if (!cpu_has(cpu_feature::avx512f) || !in_64bit_code()) return false;
    // This test has a side effect: using the register commits the instruction to EVEX. With no
    // preference or `evex` the result is `evex`; an earlier `vex` or `vex3` request turns into
    // `conflicting`. Repeating the call changes nothing more.
    const bool may_be_evex =
        insn.vec_pref == vector_preference::none || insn.vec_pref == vector_preference::evex;
    insn.vec_pref = may_be_evex ? vector_preference::evex : vector_preference::conflicting;
  }
  return in_64bit_code() || (reg.type.is(reg_class::control) && cpu_has(cpu_feature::lm));
}

// The common cases: a general register of the i386, or a vector or mask register that needs no REX
// bit, when the processor has it. AVX-512 brings every length of vector register.
bool is_plain_register(const reg_entry& reg) {
  // False here is no refusal, only a hint to ask register_usable. Flagged and qword registers must
  // go that way because they depend on the code mode and may change `vec_pref`.
  if (!reg.flags.empty() || reg.type.has(op::qword)) return false;
  if (reg.type.is(reg_class::general)) return cpu_has(cpu_feature::i386);
  const bool is_vector = reg.type.is(reg_class::simd) && !reg.type.has(op::tmmword);
  return (is_vector || reg.type.is(reg_class::mask)) && cpu_has(cpu_feature::avx512f);
}

// Behind "st": an optional "(n)".
[[gnu::noinline]] parsed_register parse_stack_register(char* end) {
  constexpr cpu_flags x87{cpu_feature::i8087, cpu_feature::i287, cpu_feature::i387};
  if (!cpu_has(x87) && !target.allow_pseudo_reg) return {};
  char* text = after_blank(end);
  if (*text != '(') return {&register_table[st_row], end};

  text = after_blank(text + 1);
  if (*text < '0' || *text > '7') return {};
  // Relies on the eight numbered rows being consecutive: `st(3)` gives st0_row + 3. `st(8)` or a
  // missing parenthesis yields no register at all, not a plain `st`.
  const reg_entry& reg = register_table[st0_row + (*text - '0')];
  text = after_blank(text + 1);
  return *text == ')' ? parsed_register{&reg, text + 1} : parsed_register{};
}

}  // namespace

bool register_usable(const reg_entry& reg) {
  // Returns before code_mode_has, so `vec_pref` stays untouched here.
  if (target.allow_pseudo_reg) return true;
  if (!processor_has(reg)) return false;
  return (reg.flags.empty() && !reg.type.has(op::qword)) || code_mode_has(reg);
}

parsed_register parse_register_name(char* text) {
  if (*text == '%') ++text;
  text = after_blank(text);

  const CharacterMap& letters =
      target.allow_pseudo_reg ? call_frame_register_chars : register_chars;
  char* end = text;
  uint64_t key = 0;
  for (char c = 0; (c = letters[*end]) != 0; ++end) key = register_key_step(key, c);
  if (static_cast<size_t>(end - text) > max_register_name) return {};
  // Without a required `%`, a register name may be just the start of a symbol, as in `eax_size`,
  // which must not be read as `eax`.
  if (target.allow_naked_reg && identifier_chars.has(*end)) return {};

  const reg_entry* const reg = find_register_by_key(key);
  if (reg == &register_table[st_row]) return parse_stack_register(end);
  return reg != nullptr && (is_plain_register(*reg) || register_usable(*reg))
             ? parsed_register{reg, end}
             : parsed_register{};
}

parsed_register parse_register_equate(char* text) {
  // The symbol reader works on the global cursor, which is restored on return; the end of the name
  // is copied into the result before that.
  const util::ScopedValue cursor{input_position, text};
  const std::string_view name = expr_get_symbol_name();
  symbol* const sym = name.empty() ? nullptr : symbol_find_name(name);
  if (sym == nullptr || S_GET_SEGMENT(*sym) != register_section) return {};

  insn.has_expression = true;
  const expression& value = symbol_value_expression(*sym);
  if (value.op != expr_op::register_ || value.add_number >= register_table.size()) return {};
  const reg_entry& reg = register_table[value.add_number];
  if (register_usable(reg)) return {&reg, input_position};
  kel_error("register '%s%s' cannot be used here", target.register_prefix, reg.name());
  // A non-empty result with `bad_register` lets the caller tell an error already reported from
  // text that names no register.
  return {&bad_register, input_position};
}

}  // namespace kel::x86
