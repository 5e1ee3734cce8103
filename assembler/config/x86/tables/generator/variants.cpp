// A line becomes as few forms as the matcher can tell apart. One template serves every vector
// length where the operands simply agree in size, and a register or memory where those have one
// size.

#include "assembler/config/x86/tables/generator/variants.h"

#include <tuple>

#include "assembler/config/x86/tables/generator/derivation.h"
#include "assembler/config/x86/tables/generator/notation.h"

namespace kel::x86::generator {
namespace {

struct vector_length {
  operand_bits size;
  char letter;
};

constexpr vector_length vector_lengths[] = {
    {op::xmmword, 'x'}, {op::ymmword, 'y'}, {op::zmmword, 'z'}};

bool follows_length(const operand& each) { return several(each.vector_sizes()); }

// The matcher compares all operands that could have the same size, so it would hold an xmm shift
// count against the ymm registers beside it.
bool needs_form_for_each_length(const form& whole) {
  if (!several(whole.lengths)) return false;
  const auto has_one_of_the_lengths = [&](const operand& each) {
    return !follows_length(each) && each.vector_sizes().has(whole.lengths);
  };
  return whole.differs_by_length || (whole.count_operands(follows_length) > 1 &&
                                     whole.count_operands(has_one_of_the_lengths) > 0);
}

// Whether nothing but the size of the memory operand tells the length.
bool has_hidden_length(const form& whole) {
  const operand* memory = whole.memory_operand();
  return several(whole.lengths) && memory != nullptr && follows_length(*memory) &&
         whole.count_operands(follows_length) == 1;
}

form without_memory(form result) {
  if (result.operands.back().memory) result.set("reg_mem");
  for (operand& each : result.operands) each = {.reg = each.reg, .constant = each.constant};
  return result;
}

// One set of sizes cannot say "a 32-bit register or 16 bits of memory".
void add_form(form whole, std::vector<form>& forms) {
  for (operand& each : whole.operands) {
    if (each.memory && each.reg.is(reg_class::general) && each.reg.bits() != each.memory_sizes) {
      forms.push_back(without_memory(whole));
      each.reg = {};
    }
  }
  forms.push_back(std::move(whole));
}

// Intel syntax may leave the size out, and hear that it is ambiguous. AT&T syntax, which has no
// sizes, tells the length by a register, a broadcast, or a letter behind the mnemonic.
void add_hidden_length_forms(const table_line& line, form whole, std::vector<form>& forms) {
  forms.push_back(whole);
  forms.back().set("intel_syntax");
  for (operand& each : whole.operands) each.size_required = true;
  forms.push_back(whole);
  for (const vector_length& length : vector_lengths) {
    if (!whole.lengths.has(length.size)) continue;
    forms.push_back(read_form(line, length.size));
    forms.back().mnemonic += length.letter;
  }
}

// Rounding is for registers of full length. It is matched as an immediate, which stands in front of
// the first vector register.
form rounding_form(const table_line& line) {
  form result = without_memory(read_form(line, op::zmmword));
  const auto first_vector =
      std::find_if(result.operands.begin(), result.operands.end(),
                   [](const operand& each) { return each.reg.is(reg_class::simd); });
  result.operands.insert(first_vector, {.constant = op::imm8});
  result.set("sae");
  if (result.rounding == rounding_kind::embedded) result.set("static_rounding");
  return result;
}

void add_forms_of(const table_line& line, std::vector<form>& forms) {
  const form whole = read_form(line);
  if (needs_form_for_each_length(whole)) {
    for (const vector_length& length : vector_lengths) {
      if (whole.lengths.has(length.size)) add_form(read_form(line, length.size), forms);
    }
  } else if (has_hidden_length(whole)) {
    add_hidden_length_forms(line, whole, forms);
  } else {
    add_form(whole, forms);
  }
  if (whole.rounding != rounding_kind::none) forms.push_back(rounding_form(line));
}

// What an SSE instruction and its AVX successor have in common.
using instruction_key =
    std::tuple<std::string, uint8_t, std::vector<uint8_t>, std::optional<uint8_t>>;

instruction_key key_of(const form& each) {
  static const std::map<std::string, std::vector<uint8_t>> escapes{
      {"0f", {0x0f}}, {"0f38", {0x0f, 0x38}}, {"0f3a", {0x0f, 0x3a}}};
  std::vector<uint8_t> bytes;
  if (escapes.contains(each.map)) bytes = escapes.at(each.map);
  for (const uint8_t byte : each.opcode) bytes.push_back(byte);
  return {each.mnemonic, each.prefix, bytes, each.extension};
}

// The 128-bit form of an AVX line under the mnemonic without its "v".
std::optional<form> twin_of(const table_line& line) {
  if (!line.mnemonic.starts_with('v')) return std::nullopt;
  form twin = read_form(line, op::xmmword);
  const auto is_wide = [](const operand& each) { return each.vector_sizes().has(op::ymmword); };
  if (twin.kind != encoding_kind::vex || twin.count_operands(is_wide) > 0) return std::nullopt;
  twin.mnemonic.erase(0, 1);
  twin.kind = encoding_kind::sse2avx;
  twin.set("sse2avx");
  twin.attributes.erase("optimize");
  // The assembler repeats the destination for the operand in VEX.vvvv.
  if (const std::optional<std::string> role = vvvv_role(twin)) {
    twin.set("vex_vvvv", *role);
    twin.operands.pop_back();
  }
  return twin;
}

void add_twins(const std::vector<table_line>& lines, std::vector<form>& forms) {
  std::set<instruction_key> legacy;
  for (const form& each : forms) {
    if (each.kind == encoding_kind::legacy) legacy.insert(key_of(each));
  }
  for (const table_line& line : lines) {
    const std::optional<form> twin = twin_of(line);
    if (twin && legacy.contains(key_of(*twin))) add_form(*twin, forms);
  }
}

// An MMX form has no twin even where its mnemonic has.
void mark_forms_without_twin(std::vector<form>& forms) {
  static const std::string sse_features[] = {"sse", "sse2", "sse3", "ssse3", "sse4_1", "sse4_2"};
  std::set<std::string> with_twin;
  for (const form& each : forms) {
    if (each.kind == encoding_kind::sse2avx) with_twin.insert(each.mnemonic);
  }
  const auto is_mmx = [](const operand& each) { return each.reg.is(reg_class::mmx); };
  for (form& each : forms) {
    if (with_twin.contains(each.mnemonic) && each.count_operands(is_mmx) == 0) continue;
    for (const std::string& feature : sse_features) {
      if (each.features.contains(feature)) each.set("no_avx");
    }
  }
}

}  // namespace

std::vector<form> make_forms(const std::vector<table_line>& lines) {
  std::vector<form> forms;
  for (const table_line& line : lines) add_forms_of(line, forms);
  add_twins(lines, forms);
  mark_forms_without_twin(forms);
  return forms;
}

}  // namespace kel::x86::generator
