// What an operand is, or what a template lets it be, in one word: a register class, a specific
// register, and a bit for each kind of immediate, displacement and size. An operand fits a template
// when their types overlap, which is little more than an AND.

#pragma once

#include <cstdint>

#include "utility-library/flag_set.h"

namespace kel::x86 {

enum class reg_class : uint8_t {
  none,
  general,  // the x87 stack too
  segment,
  control,
  debug,
  test,
  mmx,
  simd,  // xmm, ymm, zmm or tmm, by the size
  mask,
  bound,
};

enum class reg_instance : uint8_t {
  none,
  accumulator,  // al, ax, eax, rax, st, xmm0
  count,        // cl, ecx, rcx
  port,         // dx, edx, rdx
  base,         // ebx, rbx
};

using operand_bits = util::FlagSet<struct operand_bits_tag>;

namespace op {

inline constexpr operand_bits imm1{1U << 7};  // the count of a shift by one
inline constexpr operand_bits imm8{1U << 8};
inline constexpr operand_bits imm8s{1U << 9};  // sign-extended
inline constexpr operand_bits imm16{1U << 10};
inline constexpr operand_bits imm32{1U << 11};
inline constexpr operand_bits imm32s{1U << 12};
inline constexpr operand_bits imm64{1U << 13};
inline constexpr operand_bits disp8{1U << 14};
inline constexpr operand_bits disp16{1U << 15};
inline constexpr operand_bits disp32{1U << 16};
inline constexpr operand_bits disp32s{1U << 17};
inline constexpr operand_bits disp64{1U << 18};
// Memory with a base or an index; on a register, that it may serve as one.
inline constexpr operand_bits base_index{1U << 19};
inline constexpr operand_bits byte{1U << 20};
inline constexpr operand_bits word{1U << 21};
inline constexpr operand_bits dword{1U << 22};
inline constexpr operand_bits fword{1U << 23};
inline constexpr operand_bits qword{1U << 24};
inline constexpr operand_bits tbyte{1U << 25};
inline constexpr operand_bits xmmword{1U << 26};
inline constexpr operand_bits ymmword{1U << 27};
inline constexpr operand_bits zmmword{1U << 28};
inline constexpr operand_bits tmmword{1U << 29};
// Memory whose size is not given; in a template, that it may be left out.
inline constexpr operand_bits unspecified{1U << 30};

// The immediates that take bytes, which `imm1` does not.
inline constexpr operand_bits any_imm = imm8 | imm8s | imm16 | imm32 | imm32s | imm64;
inline constexpr operand_bits any_disp = disp8 | disp16 | disp32 | disp32s | disp64;
inline constexpr operand_bits element_sizes = byte | word | dword | qword;
inline constexpr operand_bits vector_sizes = xmmword | ymmword | zmmword;
inline constexpr operand_bits all_sizes = element_sizes | fword | tbyte | vector_sizes | tmmword;
inline constexpr operand_bits all_bits =
    imm1 | any_imm | any_disp | base_index | all_sizes | unspecified;

}  // namespace op

// In a template, an accumulator without a class stands for the accumulator of any class that has
// one of its sizes, and an operand with `base_index` also has the displacements up to `disp32s`.
class operand_type {
 public:
  constexpr operand_type() = default;
  constexpr operand_type(operand_bits bits) : word_(bits.bits()) {}
  constexpr operand_type(x86::reg_class kind, x86::reg_instance instance, operand_bits bits)
      : word_(static_cast<uint32_t>(kind) | static_cast<uint32_t>(instance) << instance_shift |
              bits.bits()) {}
  constexpr explicit operand_type(uint32_t word) : word_(word) {}

  constexpr uint32_t word() const { return word_; }
  constexpr bool empty() const { return word_ == 0; }
  constexpr x86::reg_class reg_class() const {
    return static_cast<x86::reg_class>(word_ & class_mask);
  }
  constexpr x86::reg_instance reg_instance() const {
    return static_cast<x86::reg_instance>((word_ & instance_mask) >> instance_shift);
  }
  constexpr bool is(x86::reg_class kind) const { return reg_class() == kind; }
  constexpr bool is(x86::reg_instance instance) const { return reg_instance() == instance; }

  // Those of `wanted` that are set.
  constexpr operand_bits bits(operand_bits wanted = op::all_bits) const {
    return operand_bits{word_} & wanted;
  }
  // Whether at least one of `wanted` is set.
  constexpr bool has(operand_bits wanted) const { return !bits(wanted).empty(); }
  constexpr bool has_all(operand_bits wanted) const { return bits(wanted) == wanted; }

  constexpr void set(operand_bits added, bool on = true) {
    word_ = on ? word_ | added.bits() : word_ & ~added.bits();
  }
  constexpr void clear(operand_bits removed) { set(removed, false); }
  constexpr operand_type without(operand_bits removed) const {
    return operand_type{word_ & ~removed.bits()};
  }

  // The overlap. A class or an instance stays only where both sides have the same.
  constexpr operand_type operator&(operand_type other) const {
    const uint32_t difference = word_ ^ other.word_;
    uint32_t common = word_ & other.word_;
    if ((difference & class_mask) != 0) common &= ~class_mask;
    if ((difference & instance_mask) != 0) common &= ~instance_mask;
    return operand_type{common};
  }
  // The union of two types that do not name different classes or instances.
  constexpr operand_type operator|(operand_type other) const {
    return operand_type{word_ | other.word_};
  }
  constexpr operand_type& operator&=(operand_type other) { return *this = *this & other; }
  constexpr operand_type& operator|=(operand_type other) { return *this = *this | other; }
  constexpr bool operator==(const operand_type&) const = default;

 private:
  static constexpr uint32_t class_mask = 0x0f;
  static constexpr uint32_t instance_mask = 0x70;
  static constexpr int instance_shift = 4;

  uint32_t word_ = 0;
};

}  // namespace kel::x86
