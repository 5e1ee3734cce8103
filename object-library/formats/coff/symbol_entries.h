// The slots of a COFF symbol table, decoded: a symbol entry, and the auxiliary entries that follow
// it. An auxiliary entry does not know its own form, which the symbol's class and type decide and
// may decide late, so it stays a run of bytes that the fields of every form overlay.

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "object-library/core/types.h"

namespace qiv {

// Other values pass through unchanged.
enum class coff_storage_class : uint8_t {
  none = 0,
  automatic = 1,
  external = 2,
  static_ = 3,
  register_ = 4,
  label = 6,
  structure_member = 8,
  argument = 9,
  structure_tag = 10,
  union_member = 11,
  union_tag = 12,
  type_definition = 13,
  uninitialized_static = 14,
  enumeration_tag = 15,
  enumeration_member = 16,
  register_parameter = 17,
  bit_field = 18,
  automatic_argument = 19,
  static_label = 20,
  system = 23,
  block = 100,     // ".bb" and ".eb"
  function = 101,  // ".bf" and ".ef"
  end_of_structure = 102,
  file = 103,
  section = 104,
  weak_external = 105,
  hidden = 106,
  xcoff_weak_external = 111,
  leaf_static = 113,
  plain_weak_external = 127,  // of files that are not PE
  end_of_function = 255,
};

constexpr bool coff_is_tag_class(coff_storage_class storage_class) {
  using enum coff_storage_class;
  return storage_class == structure_tag || storage_class == union_tag ||
         storage_class == enumeration_tag;
}

// A type word holds a base type, and above it two bits for each type derived from that.
inline constexpr uint16_t coff_null_type = 0;
inline constexpr uint16_t coff_base_type_mask = 0x0f;
inline constexpr uint16_t coff_derived_type_mask = 0x30;
inline constexpr uint16_t coff_function_type = 0x20;

constexpr bool coff_is_function_type(uint32_t type) {
  return (type & coff_derived_type_mask) == coff_function_type;
}

// Section numbers from 1 up name the file's sections.
inline constexpr int32_t coff_debug_section_number = -2;
inline constexpr int32_t coff_absolute_section_number = -1;
inline constexpr int32_t coff_undefined_section_number = 0;  // also of a common symbol

// The name field of a symbol or a section, padded with NULs and not ended by one when it is full.
inline constexpr size_t coff_inline_name_size = 8;
using coff_name_field = std::array<uint8_t, coff_inline_name_size>;

struct coff_symbol_entry {
  coff_name_field name{};  // or four zero bytes and an offset into the string table
  uint32_t value = 0;
  int32_t section_number = coff_undefined_section_number;
  uint16_t flags = 0;  // not stored in a file
  uint16_t type = coff_null_type;
  coff_storage_class storage_class = coff_storage_class::none;
  uint8_t aux_count = 0;

  bool has_inline_name() const { return util::load_little_endian(name.data(), 4) != 0; }
  std::string_view inline_name() const { return util::text_before_nul(name); }
  uint32_t name_offset() const {
    return static_cast<uint32_t>(util::load_little_endian(&name[4], 4));
  }

  void set_inline_name(std::string_view text) {
    name = {};
    text.copy(reinterpret_cast<char*>(name.data()), name.size());
  }
  void set_name_offset(uint32_t offset) {
    name = {};
    util::store_little_endian(&name[4], 4, offset);
  }
};

// The fields of an auxiliary entry, as in `aux.set(coff_aux::line, 12)`.
namespace coff_aux {

template <typename Value>
struct field {
  uint8_t offset;
};

// The symbol form. A function has a size in place of `line` and `size`, and so has a weak external,
// whose size is its way of searching. Functions, blocks and tags have no dimensions.
inline constexpr field<uint32_t> tag_index{0};
inline constexpr field<uint16_t> line{4};
inline constexpr field<uint16_t> size{6};
inline constexpr field<uint32_t> function_size{4};
inline constexpr field<uint32_t> line_pointer{8};
inline constexpr field<uint32_t> end_index{12};
inline constexpr std::array<field<uint16_t>, 4> dimensions{{{8}, {10}, {12}, {14}}};
inline constexpr field<uint16_t> tv_index{16};

// The section form.
inline constexpr field<uint32_t> length{0};
inline constexpr field<uint16_t> reloc_count{4};
inline constexpr field<uint16_t> line_count{6};
inline constexpr field<uint32_t> checksum{8};
inline constexpr field<uint16_t> associated_section{12};
inline constexpr field<uint8_t> comdat_selection{14};
inline constexpr field<uint16_t> associated_section_high{16};  // of a big object

// The file form is the name itself, unless its first byte is zero.
inline constexpr field<uint32_t> name_offset{4};

}  // namespace coff_aux

struct coff_aux_entry {
  std::array<uint8_t, 20> bytes{};

  template <typename Value>
  Value get(coff_aux::field<Value> field) const {
    return static_cast<Value>(util::load_little_endian(&bytes[field.offset], sizeof(Value)));
  }

  // The value is cut to the field's width.
  template <typename Value>
  void set(coff_aux::field<Value> field, uint32_t value) {
    util::store_little_endian(&bytes[field.offset], sizeof(Value), value);
  }

  bool has_inline_file_name() const { return bytes[0] != 0; }

  // The section form. Only a big object has the high half.
  uint32_t associated_section_number() const {
    return get(coff_aux::associated_section) | uint32_t{get(coff_aux::associated_section_high)}
                                                   << 16;
  }
};

enum class coff_aux_form { symbol, section, file };

constexpr coff_aux_form coff_aux_form_of(const coff_symbol_entry& symbol) {
  switch (symbol.storage_class) {
    case coff_storage_class::file: return coff_aux_form::file;
    case coff_storage_class::static_:
    case coff_storage_class::hidden:
    case coff_storage_class::leaf_static:
      return symbol.type == coff_null_type ? coff_aux_form::section : coff_aux_form::symbol;
    default: return coff_aux_form::symbol;
  }
}

// Whether the symbol's auxiliary entries hold a line pointer and an end index.
constexpr bool coff_has_end_index(const coff_symbol_entry& symbol) {
  return coff_is_function_type(symbol.type) || coff_is_tag_class(symbol.storage_class) ||
         symbol.storage_class == coff_storage_class::block ||
         symbol.storage_class == coff_storage_class::function;
}

// What a linker does about several COMDAT sections of one name.
enum class coff_comdat_selection : uint8_t {
  no_duplicates = 1,
  any = 2,
  same_size = 3,
  exact_match = 4,
  associative = 5,
};

}  // namespace qiv
