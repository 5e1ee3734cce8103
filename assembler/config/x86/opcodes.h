// The prefix bytes and opcodes that the encoder treats specially, and the bits that vary an opcode.
// An opcode with a width bit is given in its byte form.

#pragma once

#include <cstdint>

namespace kel::x86 {

namespace prefix {

inline constexpr uint8_t cs = 0x2e;  // on a branch, the hint "not taken"
inline constexpr uint8_t ds = 0x3e;  // on a branch, the hint "taken"
inline constexpr uint8_t rex = 0x40;
inline constexpr uint8_t data_size = 0x66;
inline constexpr uint8_t address_size = 0x67;
inline constexpr uint8_t wait = 0x9b;
inline constexpr uint8_t lock = 0xf0;
inline constexpr uint8_t repne = 0xf2;
inline constexpr uint8_t rep = 0xf3;
inline constexpr uint8_t bnd = repne;
inline constexpr uint8_t xrelease = rep;

}  // namespace prefix

// The bits of a REX prefix: a 64-bit operand, and a fourth bit for ModRM.reg, for the index, and
// for ModRM.rm or the base.
inline constexpr uint8_t rex_w = 8;
inline constexpr uint8_t rex_r = 4;
inline constexpr uint8_t rex_x = 2;
inline constexpr uint8_t rex_b = 1;
inline constexpr uint8_t rex_bits = rex_w | rex_r | rex_x | rex_b;

namespace opcode {

inline constexpr uint32_t width_bit = 0x01;
inline constexpr uint32_t short_form_width_bit = 0x08;
inline constexpr uint32_t direction_bit = 0x02;
inline constexpr uint32_t simd_float_direction_bit = 0x01;
inline constexpr uint32_t simd_integer_direction_bit = 0x10;
inline constexpr uint32_t x87_direction_bit = 0x400;
inline constexpr uint32_t x87_reverse_bit = 0x08;
inline constexpr uint32_t x87_format_bit = 0x04;
inline constexpr uint32_t escape = 0x0f;
inline constexpr uint32_t map_0f38 = 0x0f38;
inline constexpr uint32_t map_0f3a = 0x0f3a;

// The eight arithmetic operations differ in these bits, or in the extension of `alu_immediate`.
inline constexpr uint32_t alu_operation_bits = 0x38;
enum alu_operation : uint16_t {
  alu_add,
  alu_or,
  alu_adc,
  alu_sbb,
  alu_and,
  alu_sub,
  alu_xor,
  alu_cmp
};
constexpr uint32_t alu(alu_operation operation) { return operation << 3U; }
inline constexpr uint32_t alu_accumulator_form = 0x04;
inline constexpr uint32_t alu_immediate = 0x80;
inline constexpr uint32_t alu_short_immediate = 0x83;

inline constexpr uint32_t push_segment = 0x06;
inline constexpr uint32_t pop_segment = 0x07;
inline constexpr uint32_t inc_register = 0x40;
inline constexpr uint32_t movsxd = 0x63;
inline constexpr uint32_t test = 0x84;
inline constexpr uint32_t xchg = 0x86;
inline constexpr uint32_t mov_load = 0x8a;
inline constexpr uint32_t lea = 0x8d;
inline constexpr uint32_t xchg_accumulator = 0x90;
inline constexpr uint32_t mov_offset = 0xa0;
inline constexpr uint32_t test_accumulator = 0xa8;
inline constexpr uint32_t mov_immediate_to_register = 0xb8;
inline constexpr uint32_t ret_popping = 0xc2;
inline constexpr uint32_t ret = 0xc3;
inline constexpr uint32_t mov_immediate = 0xc6;
inline constexpr uint32_t int3 = 0xcc;
inline constexpr uint32_t interrupt = 0xcd;
inline constexpr uint32_t iret = 0xcf;
inline constexpr uint32_t call = 0xe8;
inline constexpr uint32_t jmp_short = 0xeb;
inline constexpr uint32_t unary_group = 0xf6;    // extension 0 is test with an immediate
inline constexpr uint32_t inc_dec_group = 0xfe;  // extensions 0 and 1
inline constexpr uint32_t branch_group = 0xff;
inline constexpr uint16_t call_extension = 2;
inline constexpr uint16_t jmp_extension = 4;

inline constexpr uint32_t descriptor_table_group = 0x0f01;  // extensions 0 to 3
inline constexpr uint32_t bndldx = 0x0f1a;
inline constexpr uint32_t bndstx = 0x0f1b;
inline constexpr uint32_t bndmk = 0x0f1b;  // behind 0xf3
inline constexpr uint32_t push_fs = 0x0fa0;
inline constexpr uint32_t movzx = 0x0fb6;
inline constexpr uint32_t movsx = 0x0fbe;
inline constexpr uint32_t cmpxchg8b = 0x0fc7;  // extension 1
inline constexpr uint32_t crc32 = 0x0f38f0;    // behind 0xf2
inline constexpr uint32_t lfence = 0x0faee8;
inline constexpr uint32_t mfence = 0x0faef0;
inline constexpr uint32_t sfence = 0x0faef8;

// Whether `code` is the byte form `byte_form` or its wider twin.
constexpr bool is_any_width(uint32_t code, uint32_t byte_form) {
  return (code & ~width_bit) == byte_form;
}

// The bit that turns a SIMD load into its store. The integer moves end in 0x6e or 0x6f.
constexpr uint32_t simd_direction_bit(uint32_t code) {
  return (code & 0xee) == 0x6e ? simd_integer_direction_bit : simd_float_direction_bit;
}

}  // namespace opcode
}  // namespace kel::x86
