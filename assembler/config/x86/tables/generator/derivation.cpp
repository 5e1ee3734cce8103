// The rules that spare the table from spelling out what the operands already say.

#include "assembler/config/x86/tables/generator/derivation.h"

namespace kel::x86::generator {
namespace {

bool is_vector_register(const operand& each) {
  return each.reg.is(reg_class::simd) || each.reg.is(reg_class::mmx);
}

operand_bits sizes_of(const operand& each) { return each.reg.bits() | each.memory_sizes; }

// The sizes that a suffix chooses between: those of the first register with a choice, or else those
// of memory.
operand_bits sizes_for_suffix(const form& subject) {
  if (subject.has("addr_prefix_op_reg")) return {};
  for (const operand& each : subject.operands) {
    if (several(each.reg.bits(op::element_sizes))) return each.reg.bits(op::element_sizes);
  }
  const operand* memory = subject.memory_operand();
  if (memory == nullptr || !several(memory->memory_sizes & op::element_sizes)) return {};
  return memory->memory_sizes;
}

void derive_suffixes(form& subject) {
  static const std::map<char, operand_bits> letters{
      {'b', op::byte}, {'w', op::word}, {'l', op::dword}, {'q', op::qword}};
  if (!subject.suffixes) {
    subject.suffixes = "";
    for (const auto& [letter, size] : letters) {
      if (sizes_for_suffix(subject).has(size)) *subject.suffixes += letter;
    }
  }
  const operand* memory = subject.memory_operand();
  if (memory != nullptr && memory->memory_sizes.has(op::fword | op::tbyte))
    *subject.suffixes += 't';
}

// Whether a size that an operand happens to have must not bring an operand-size prefix or a doubt.
bool ignores_size(const form& subject) {
  if (subject.operands.empty() || subject.has("size")) return false;
  const operand* memory = subject.memory_operand();
  if (memory != nullptr && several(memory->vector_sizes())) return false;
  const std::string& suffixes = *subject.suffixes;
  const size_t choices = suffixes.size() - (suffixes.ends_with('t') ? 1 : 0);
  return choices <= 1 || subject.count_operands(is_vector_register) > 0;
}

bool has_operands_that_must_agree(const form& subject) {
  return subject.count_operands([&](const operand& one) {
    const operand_bits sizes = one.reg.bits();
    return several(sizes) && subject.count_operands([&](const operand& other) {
      return sizes_of(other) == sizes;
    }) > 1;
  }) > 0;
}

std::string legacy_prefix_name(uint8_t prefix) {
  static const std::map<uint8_t, std::string> names{
      {0x66, "prefix_66"}, {0xf2, "prefix_f2"}, {0xf3, "prefix_f3"}};
  return names.at(prefix);
}

// "128", "256", "512", "lig", or nothing where the operands choose.
std::string length_of(const form& subject) {
  if (!subject.length.empty() || several(subject.lengths)) return subject.length;
  operand_bits sizes = subject.lengths | op::xmmword;
  for (const operand& each : subject.operands) sizes |= each.vector_sizes() | each.index;
  return std::to_string(width_of(sizes));
}

void derive_vvvv(form& subject) {
  const std::optional<std::string> role = vvvv_role(subject);
  if (!role) return;
  subject.set("vex_vvvv", *role);
  if (subject.operands.size() == 3 && *role == "source" && subject.operands[1].memory) {
    subject.set("swap_sources");
  }
}

void derive_vector_attributes(form& subject) {
  static const std::map<int, std::string> index_names{{128, "xmm"}, {256, "ymm"}, {512, "zmm"}};
  subject.set("opcode_prefix", "map_" + subject.map);
  derive_vvvv(subject);
  const operand* memory = subject.memory_operand();
  if (memory != nullptr && !memory->index.empty()) {
    subject.set("vec_sib", index_names.at(width_of(memory->index)));
  }
}

void derive_vex_attributes(form& subject) {
  static const std::map<std::string, std::string> kinds{
      {"", "vex128"}, {"128", "vex128"}, {"256", "vex256"}, {"lig", "scalar"}};
  subject.set("vex", kinds.at(length_of(subject)));
}

// An 8-bit displacement counts in units of what the instruction reads or writes at one address.
std::string disp8_shift_of(const operand& memory) {
  if (memory.index.empty() && several(memory.memory_sizes)) return "disp8_shift_by_length";
  const unsigned width = width_of(memory.index.empty() ? memory.memory_sizes : memory.element);
  return std::to_string(std::countr_zero(width / 8));
}

void derive_evex_memory_attributes(form& subject, const operand& memory) {
  subject.set("disp8_shift", disp8_shift_of(memory));
  if (!memory.index.empty()) {
    subject.set("no_default_mask");
  } else if (!memory.element.empty()) {
    subject.set("broadcast", memory.element == op::dword ? "dword" : "qword");
  }
  const bool may_store = &memory == &subject.operands.back() || subject.has("direction");
  if (may_store && subject.has("masking") && subject.attributes["masking"] == "both") {
    subject.attributes["masking"] = "dynamic";
  }
}

void derive_evex_attributes(form& subject) {
  static const std::map<std::string, std::string> kinds{{"", "from_operands"},
                                                        {"128", "evex128"},
                                                        {"256", "evex256"},
                                                        {"512", "evex512"},
                                                        {"lig", "ignored"}};
  subject.set("evex", kinds.at(length_of(subject)));
  if (!subject.lengths.empty() && !subject.lengths.has(op::zmmword)) {
    subject.features.insert("avx512vl");
  }
  if (const operand* memory = subject.memory_operand()) {
    derive_evex_memory_attributes(subject, *memory);
  }
}

}  // namespace

// VEX.vvvv takes the operand for which the ModRM byte has no room.
std::optional<std::string> vvvv_role(const form& subject) {
  if (subject.has("vex_sources")) return std::nullopt;
  const bool has_digit = subject.extension && !subject.has("imm_ext");
  const int room = has_digit ? 1 : 2;
  if (subject.count_operands([](const operand& each) { return !each.is_immediate(); }) <= room) {
    return std::nullopt;
  }
  return has_digit ? "destination" : "source";
}

void derive_attributes(form& subject) {
  derive_suffixes(subject);
  if (ignores_size(subject)) subject.set("mnemonic_size", "ignore_size");
  if (has_operands_that_must_agree(subject)) subject.set("check_reg_size");
  if (subject.kind == encoding_kind::legacy) {
    if (subject.prefix != 0) subject.set("opcode_prefix", legacy_prefix_name(subject.prefix));
    return;
  }
  derive_vector_attributes(subject);
  if (subject.kind == encoding_kind::evex) {
    derive_evex_attributes(subject);
  } else {
    derive_vex_attributes(subject);
  }
}

}  // namespace kel::x86::generator
