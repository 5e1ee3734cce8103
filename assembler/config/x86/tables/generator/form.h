// A template in the making. Features and attributes stay words, named as in `cpu_feature` and
// `opcode_modifier`: the compiler checks them when it compiles the generator's output.

#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assembler/config/x86/tables/operand_type.h"

namespace kel::x86::generator {

inline bool several(operand_bits sizes) { return std::popcount(sizes.bits()) > 1; }

// Each size with its number of bits, in rising order.
inline const std::map<int, operand_bits> sizes_by_width{
    {8, op::byte},   {16, op::word},     {32, op::dword},    {48, op::fword},   {64, op::qword},
    {80, op::tbyte}, {128, op::xmmword}, {256, op::ymmword}, {512, op::zmmword}};

// The number of bits of the largest of the sizes; 0 for none.
inline int width_of(operand_bits sizes) {
  int largest = 0;
  for (const auto& [width, size] : sizes_by_width) {
    if (sizes.has(size)) largest = width;
  }
  return largest;
}

// Keeps apart the sizes of register, memory and element, which an `operand_type` runs together.
struct operand {
  operand_type reg;       // class, instance and sizes; empty if it cannot be a register
  operand_bits constant;  // kinds of immediate, or of displacement without an address
  bool memory = false;
  operand_bits memory_sizes;
  bool size_required = false;
  operand_bits index;    // the size of a vector index
  operand_bits element;  // the size of what is gathered with an index, or broadcast without one

  bool is_immediate() const { return constant.has(op::any_imm | op::imm1); }
  operand_bits vector_sizes() const { return (reg.bits() | memory_sizes) & op::vector_sizes; }
};

// In the order in which the templates of a mnemonic are tried.
enum class encoding_kind : uint8_t { sse2avx, legacy, vex, evex };

enum class rounding_kind : uint8_t { none, suppress_exceptions, embedded };

struct form {
  std::string place;
  std::string mnemonic;

  encoding_kind kind = encoding_kind::legacy;
  uint8_t prefix = 0;           // the mandatory one
  std::string map;              // of a VEX, XOP or EVEX form: "0f38", "xop9"
  std::vector<uint8_t> opcode;  // that of a legacy form includes the escape bytes
  std::optional<uint8_t> extension;
  std::optional<uint8_t> pseudo_prefix;
  std::string length;  // "128", "256", "512" or "lig", where the encoding states it

  std::vector<operand> operands;
  operand_bits lengths;            // of a form whose operands follow the vector length
  bool differs_by_length = false;  // one template cannot serve several of `lengths`
  rounding_kind rounding = rounding_kind::none;

  std::set<std::string> features;
  std::optional<std::string> suffixes;            // letters of "bwlsq", and 't' for long double
  std::map<std::string, std::string> attributes;  // a flag has an empty value

  bool has(const std::string& attribute) const { return attributes.contains(attribute); }
  // The first value stands, so what a line says holds over what is derived from it.
  void set(const std::string& attribute, const std::string& value = "") {
    attributes.emplace(attribute, value);
  }

  auto count_operands(auto test) const {
    return std::count_if(operands.begin(), operands.end(), test);
  }
  // Null if there is none.
  const operand* memory_operand() const {
    const auto found = std::find_if(operands.begin(), operands.end(),
                                    [](const operand& each) { return each.memory; });
    return found == operands.end() ? nullptr : &*found;
  }
};

}  // namespace kel::x86::generator
