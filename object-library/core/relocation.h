// Relocations. A client names the kind it wants by a neutral code, the format answers with one of
// its constant descriptions (a "howto"), and the routines here compute and insert the value from
// that description alone.

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "object-library/core/relocation_codes.h"
#include "object-library/core/types.h"

namespace qiv {

enum class qiv_reloc_status : uint8_t {
  ok = 2,
  overflow = 3,      // the value was inserted all the same
  out_of_range = 4,  // the field lies outside the section
  proceed = 5,       // from a special function: go on with the generic computation
  not_supported = 6,
  other = 7,
  undefined = 8,
  dangerous = 9,
};

enum class complain_overflow : uint8_t { dont, bitfield, as_signed, as_unsigned };

enum class reloc_size_code : uint8_t {
  one_byte,
  two_bytes,
  four_bytes,
  no_field,
  eight_bytes,
  three_bytes
};

// The part of a section's contents that is at hand while a relocation is applied.
struct qiv_reloc_window {
  MutableBytes bytes;
  qiv_size start = 0;  // the offset of `bytes` in the section

  // The `size` bytes at that offset in the section, if they all lie in the window.
  std::optional<MutableBytes> field(qiv_size offset, size_t size) const {
    if (offset < start || !util::range_fits(offset - start, size, bytes.size()))
      return std::nullopt;
    return bytes.subspan(offset - start, size);
  }
};

struct reloc_howto {
  // `output` is null when the relocation is final. `message` explains a `dangerous` result.
  using special = qiv_reloc_status (*)(qiv_file& file, qiv_reloc& reloc, qiv_symbol& symbol,
                                       qiv_reloc_window data, qiv_section& section,
                                       qiv_file* output, std::string_view& message);

  uint32_t type = 0;  // the format's own number
  std::string_view name;
  reloc_size_code size_code = reloc_size_code::one_byte;
  uint8_t bit_size = 0;
  uint8_t right_shift = 0;
  uint8_t bit_position = 0;
  complain_overflow overflow_rule = complain_overflow::dont;
  bool negate = false;
  bool pc_relative = false;
  bool partial_in_place = false;       // the addend lives in the contents
  bool pc_relative_offset = false;     // the field's own offset is subtracted too
  uint32_t source_mask = 0;            // the bits of the field that hold an addend
  uint32_t destination_mask = 0;       // the bits that are replaced
  special special_function = nullptr;  // runs before the generic computation
};

struct qiv_reloc {
  qiv_symbol** symbol_pointer = nullptr;
  qiv_size address = 0;  // of the field, in its section
  qiv_vma addend = 0;
  const reloc_howto* howto = nullptr;
};

// Does nothing: for a relocation against a discarded section.
extern const reloc_howto qiv_unused_howto;

const reloc_howto* qiv_reloc_type_lookup(qiv_file& file, qiv_reloc_code code);
const reloc_howto* qiv_reloc_name_lookup(qiv_file& file, std::string_view name);
const reloc_howto* qiv_default_reloc_type_lookup(qiv_file& file, qiv_reloc_code code);

// The bytes that a vector needs for `qiv_canonicalize_reloc`, which fills it, ends it with a null
// and returns the count.
qiv_count qiv_get_reloc_upper_bound(qiv_file& file, qiv_section& section);
qiv_count qiv_canonicalize_reloc(qiv_file& file, qiv_section& section, std::span<qiv_reloc*> relocs,
                                 qiv_symbol_table symbols);

// Both of those in one.
std::optional<std::vector<qiv_reloc*>> qiv_read_relocs(qiv_file& file, qiv_section& section,
                                                       qiv_symbol_table symbols);

// Gives an output section its relocations. The vector is not copied.
void qiv_set_reloc(qiv_file& file, qiv_section& section, std::span<qiv_reloc*> relocs);
void _qiv_generic_set_reloc(qiv_file& file, qiv_section& section, std::span<qiv_reloc*> relocs);

// The size of the field in bytes.
uint32_t qiv_get_reloc_size(const reloc_howto& howto);

bool qiv_reloc_offset_in_range(const reloc_howto& howto, const qiv_file& file,
                               const qiv_section& section, qiv_size offset);

// `field` starts at the relocated field and must hold all of it.
qiv_vma read_reloc(const qiv_file& file, Bytes field, const reloc_howto& howto);
void write_reloc(const qiv_file& file, qiv_vma value, MutableBytes field, const reloc_howto& howto);

// Adds `value` to the addend that the field holds.
void apply_reloc(const qiv_file& file, MutableBytes field, const reloc_howto& howto, qiv_vma value);

qiv_reloc_status qiv_check_overflow(complain_overflow rule, uint32_t bit_size, uint32_t right_shift,
                                    uint32_t address_bits, qiv_vma value);

// The same, except that a bit size of 0 means no check.
qiv_reloc_status qiv_howto_check_overflow(complain_overflow rule, uint32_t bit_size,
                                          uint32_t right_shift, uint32_t address_bits,
                                          qiv_vma value);

// For an assembler: makes the relocation and the contents ready to be written to a relocatable
// file.
qiv_reloc_status qiv_install_relocation(qiv_file& file, qiv_reloc& reloc, qiv_reloc_window data,
                                        qiv_section& section, std::string_view& message);

// For a linker: adds a finished value to the field, checking the sum for overflow.
qiv_reloc_status _qiv_relocate_contents(const reloc_howto& howto, const qiv_file& file,
                                        qiv_vma value, MutableBytes field);

}  // namespace qiv
