// The bytes of one instruction. They are collected here and appended in one piece, so that an
// instruction never spans two frags, and one that fails leaves nothing behind.

#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "assembler/expressions/expression.h"
#include "assembler/fragments/frag.h"
#include "assembler/fragments/subsection.h"
#include "object-library/core/relocation_codes.h"
#include "utility-library/bytes.h"

namespace kel::x86 {

// The first and the last `Size` bytes of a piece of at least that many and at most twice as many.
template <size_t Size>
void copy_ends(uint8_t* to, const uint8_t* from, size_t size) {
  std::array<uint8_t, Size> first;
  std::array<uint8_t, Size> last;
  std::memcpy(first.data(), from, Size);
  std::memcpy(last.data(), from + size - Size, Size);
  std::memcpy(to, first.data(), Size);
  std::memcpy(to + size - Size, last.data(), Size);
}

// An instruction has at most 15 bytes, which two moves of a word or less can copy, where a call
// would cost more than the copy.
inline void copy_code(uint8_t* to, util::Bytes bytes) {
  const size_t size = bytes.size();
  if (size > 2 * sizeof(uint64_t)) {
    std::memcpy(to, bytes.data(), size);
  } else if (size >= sizeof(uint64_t)) {
    copy_ends<sizeof(uint64_t)>(to, bytes.data(), size);
  } else if (size >= sizeof(uint32_t)) {
    copy_ends<sizeof(uint32_t)>(to, bytes.data(), size);
  } else if (size >= sizeof(uint16_t)) {
    copy_ends<sizeof(uint16_t)>(to, bytes.data(), size);
  } else if (size != 0) {
    *to = bytes.front();
  }
}

// An error for code in a section like ".bss", whose bytes the object cannot hold.
[[gnu::cold]] void report_code_in_zero_fill_section();

// Returns their place in the current frag, or null in the absolute section, which only counts them.
// In a zero-fill section they are kept after the error, as data is.
inline uint8_t* append_code(util::Bytes bytes) {
  if (current_section == absolute_section) {
    absolute_location_counter += bytes.size();
    return nullptr;
  }
  if (section_is_zero_fill(current_section)) [[unlikely]]
    report_code_in_zero_fill_section();
  uint8_t* const start = frag_append_fixed(bytes.size());
  copy_code(start, bytes);
  return start;
}

// A field whose value a fixup will supply.
struct open_field {
  expression* value;
  qiv::qiv_reloc_code code;
  uint8_t size;
  bool pc_relative;
  bool is_signed;
  bool is_relaxable_load;  // the linker may rewrite a load from the global offset table
  uint8_t offset;
};

// Where a number that no fixup touches was written.
struct number_field {
  uint8_t offset;
  uint8_t size;
};

// The branch that ends an instruction's frag, for relaxation to settle.
struct relaxable_jump {
  uint32_t state;
  symbol* target;
  kel_value offset;
  qiv::qiv_reloc_code code;  // asked for by a suffix
};

class InstructionBytes {
 public:
  unsigned size() const { return size_; }
  util::Bytes bytes() const { return {bytes_.data(), size_}; }

  void put(uint8_t byte) { bytes_[size_++] = byte; }

  void put(util::Bytes bytes) {
    for (const uint8_t byte : bytes) put(byte);
  }

  // The first `length` of them. All are written, as with numbers: the rest wait to be overwritten.
  template <size_t Size>
  void put_first(const std::array<uint8_t, Size>& bytes, unsigned length) {
    std::memcpy(&bytes_[size_], bytes.data(), Size);
    size_ += length;
  }

  // The low `length` bytes, highest first.
  void put_opcode(uint32_t code, unsigned length) {
    while (length-- > 0) put(static_cast<uint8_t>(code >> 8 * length));
  }

  void put_number(kel_value value, unsigned size) {
    util::store_little_endian(&bytes_[size_], sizeof(int64_t), int64_t{as_signed(value)});
    size_ += size;
  }

  // Before the bytes of a constant displacement or immediate of `size` bytes, so that a cache can
  // write another value there.
  void note_number(unsigned size) {
    if (number_count_ == numbers_.size()) return;
    numbers_[number_count_++] = {static_cast<uint8_t>(size_), static_cast<uint8_t>(size)};
  }

  void put_field(open_field field) {
    field.offset = size_;
    fields_[field_count_++] = field;
    put_number(0, field.size);
  }

  void append_to_section() const;

  std::span<const open_field> fields() const { return std::span{fields_}.first(field_count_); }

  std::span<const number_field> numbers() const { return std::span{numbers_}.first(number_count_); }

  const std::optional<relaxable_jump>& jump() const { return jump_; }
  void note_jump(const relaxable_jump& jump) { jump_ = jump; }

 private:
  // Seven prefixes, an opcode of four bytes, ModRM and SIB, and room for four wide fields.
  static constexpr size_t capacity = 48;

  std::array<uint8_t, capacity> bytes_;
  std::array<open_field, 4> fields_;
  unsigned size_ = 0;
  unsigned field_count_ = 0;
  std::array<number_field, 4> numbers_;
  unsigned number_count_ = 0;
  std::optional<relaxable_jump> jump_;
};

}  // namespace kel::x86
