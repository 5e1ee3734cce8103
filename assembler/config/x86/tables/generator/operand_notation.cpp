// An operand is a list of alternatives, each of which adds to one `operand`. Those that follow the
// vector length are read for the lengths asked for, so a narrower form is made by reading again.

#include "assembler/config/x86/tables/generator/operand_notation.h"

#include <cstdlib>

#include "assembler/config/x86/tables/generator/text.h"
#include "assembler/config/x86/tables/templates.h"

namespace kel::x86::generator {
namespace {

constexpr operand_type any_of(reg_class kind, operand_bits sizes = {}) {
  return {kind, reg_instance::none, sizes};
}

constexpr operand_type only(reg_instance instance, operand_bits sizes) {
  return {reg_class::none, instance, sizes};
}

const std::map<std::string, operand_type> registers{
    {"ax", only(reg_instance::accumulator, op::word)},
    {"eax", only(reg_instance::accumulator, op::dword)},
    {"cl", only(reg_instance::count, op::byte)},
    {"ecx", only(reg_instance::count, op::dword)},
    {"dx", only(reg_instance::port, op::word)},
    {"edx", only(reg_instance::port, op::dword)},
    {"ebx", only(reg_instance::base, op::dword)},
    {"st", only(reg_instance::accumulator, op::tbyte)},
    {"xmm0", only(reg_instance::accumulator, op::xmmword)},
    {"st(i)", any_of(reg_class::general, op::tbyte)},
    {"sreg", any_of(reg_class::segment)},
    {"cr", any_of(reg_class::control)},
    {"dr", any_of(reg_class::debug)},
    {"tr", any_of(reg_class::test)},
    {"mm", any_of(reg_class::mmx)},
    {"k", any_of(reg_class::mask)},
    {"bnd", any_of(reg_class::bound)},
    {"xmm", any_of(reg_class::simd, op::xmmword)},
    {"ymm", any_of(reg_class::simd, op::ymmword)},
    {"zmm", any_of(reg_class::simd, op::zmmword)},
    {"tmm", any_of(reg_class::simd, op::tmmword)},
};

const std::map<std::string, operand_bits> immediates{
    {"1", op::imm1},      {"imm8", op::imm8},
    {"imm8s", op::imm8s}, {"imm16", op::imm16},
    {"imm32", op::imm32}, {"imm32s", op::imm32s},
    {"imm64", op::imm64}, {"imm", op::imm8 | op::imm16 | op::imm32 | op::imm32s},
};

struct branch_target {
  operand_bits displacements;
  const char* jump;
};

constexpr operand_bits full_displacements = op::disp16 | op::disp32 | op::disp32s;

const std::map<std::string, branch_target> branch_targets{
    {"rel8", {op::disp8, "byte"}},
    {"rel16-32", {full_displacements, "dword"}},
    {"rel8-32", {op::disp8 | full_displacements, "relaxable"}},
};

const std::map<std::string, operand_bits> length_sets{{"xy", op::xmmword | op::ymmword},
                                                      {"yz", op::ymmword | op::zmmword},
                                                      {"xyz", op::vector_sizes}};

const std::map<std::string, int> fractions{{"full", 1}, {"half", 2}, {"quarter", 4}, {"eighth", 8}};

class OperandReader {
 public:
  explicit OperandReader(form& result) : form_(result) {}

  operand read(std::string text) {
    read_decorations(text);
    for (const std::string& alternative : split(text, "/")) read_alternative(alternative);
    return operand_;
  }

 private:
  void read_decorations(std::string& text) {
    if (remove_anywhere(text, "{k}{z}")) form_.set("masking", "both");
    if (remove_anywhere(text, "{k}")) form_.set("masking", "merging");
    if (remove_anywhere(text, "{er}")) form_.rounding = rounding_kind::embedded;
    if (remove_anywhere(text, "{sae}")) form_.rounding = rounding_kind::suppress_exceptions;
    if (remove_anywhere(text, "+3")) form_.set("implicit_quad_group");
    if (remove_prefix(text, "*")) form_.set("jump", "absolute");
    operand_.size_required = remove_anywhere(text, "!");
  }

  void read_alternative(std::string word) {
    if (const std::optional<operand_type> reg = read_register(word)) {
      operand_.reg = *reg;
    } else if (immediates.contains(word)) {
      operand_.constant |= immediates.at(word);
    } else if (branch_targets.contains(word)) {
      operand_.constant |= branch_targets.at(word).displacements;
      form_.set("jump", branch_targets.at(word).jump);
    } else if (remove_prefix(word, "moffs")) {
      operand_.constant = op::disp16 | op::disp32 | op::disp64 | op::unspecified | read_sizes(word);
    } else if (remove_prefix(word, "acc")) {
      operand_.reg = only(reg_instance::accumulator, read_sizes(word));
    } else if (remove_prefix(word, "rm")) {
      read_alternative("r" + word);
      read_memory(word);
    } else if (remove_prefix(word, "r")) {
      operand_.reg |= any_of(reg_class::general, read_sizes(word));
    } else if (remove_prefix(word, "m")) {
      read_memory(word);
    } else if (remove_prefix(word, "b")) {
      operand_.element = read_sizes(word);
    } else {
      fail(form_.place, "unknown operand", word);
    }
  }

  std::optional<operand_type> read_register(const std::string& word) {
    if (registers.contains(word)) {
      data_sizes_ = registers.at(word).bits();
      return registers.at(word);
    }
    if (length_sets.contains(word)) {
      data_sizes_ = form_.lengths;
      return any_of(reg_class::simd, data_sizes_);
    }
    if (!fractions.contains(word)) return std::nullopt;
    form_.differs_by_length = true;
    const int length = width_of(form_.lengths | op::xmmword);
    data_sizes_ = sizes_by_width.at(length / fractions.at(word));
    return any_of(reg_class::simd, data_sizes_.has(op::vector_sizes) ? data_sizes_ : op::xmmword);
  }

  // `rest` is what follows the "m".
  void read_memory(const std::string& rest) {
    operand_.memory = true;
    if (rest.empty()) {
      operand_.memory_sizes |= data_sizes_;
    } else if (rest == "*") {
      form_.set("any_size");
    } else if (rest.starts_with('.')) {
      read_vector_register(rest.substr(1));
      operand_.memory_sizes |= data_sizes_;
    } else if (rest.ends_with(']')) {
      const size_t open = rest.find('[');
      operand_.element = read_sizes(rest.substr(0, open));
      operand_.index = read_vector_register(rest.substr(open + 1, rest.size() - open - 2));
    } else {
      operand_.memory_sizes |= read_sizes(rest);
    }
  }

  // The size of a register that is named inside a memory operand.
  operand_bits read_vector_register(const std::string& word) {
    const std::optional<operand_type> reg = read_register(word);
    if (!reg) fail(form_.place, "unknown vector register", word);
    form_.differs_by_length = true;
    return reg->bits();
  }

  // "32", or "8-64" for the integer sizes in that range.
  operand_bits read_sizes(const std::string& text) const {
    operand_bits sizes;
    const std::vector<std::string> ends = split(text, "-");
    for (const auto& [width, size] : sizes_by_width) {
      const bool inside = ends.size() == 2 && op::element_sizes.has(size) &&
                          width >= std::atoi(ends[0].c_str()) &&
                          width <= std::atoi(ends[1].c_str());
      if (inside || text == std::to_string(width)) sizes |= size;
    }
    if (sizes.empty()) fail(form_.place, "unknown size", text);
    return sizes;
  }

  form& form_;
  operand operand_;
  operand_bits data_sizes_;  // of what the last vector register holds
};

operand_bits lengths_named_in(const std::string& column) {
  for (const char* name : {"xyz", "xy", "yz"}) {
    if (column.find(name) != std::string::npos) return length_sets.at(name);
  }
  return {};
}

}  // namespace

void read_operands(const std::string& column, operand_bits wanted_lengths, form& result) {
  result.lengths = lengths_named_in(column) & wanted_lengths;
  for (const std::string& text : split(column, ",")) {
    result.operands.push_back(OperandReader{result}.read(text));
  }
  if (result.operands.size() > max_operands) fail(result.place, "too many operands in", column);
}

}  // namespace kel::x86::generator
