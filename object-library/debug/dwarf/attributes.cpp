// A value that is cut off by the end of the data reads as 0 or as empty. The reader then stands at
// the end, and the next value fails.

#include "object-library/debug/dwarf/attributes.h"

namespace qiv::dwarf {
namespace {

using util::ByteReader;

// What one range costs of the allowance: it is kept, and indexed.
constexpr uint64_t steps_per_range = 16;

// A missing file, such as an alternate that was not found, or an unreadable section gives an empty
// string and not a failure, so the entry's other attributes can still be read.
std::string_view string_at(debug_file* file, section_id id, uint64_t offset) {
  const auto in = file != nullptr ? file->sections.read_section(id, offset) : std::nullopt;
  return in ? util::text_before_nul(in->rest()) : std::string_view{};
}

// An empty result means that the form is not a number. Nothing has been consumed then, so
// read_attribute_value can offer the same bytes to read_string and read_block.
std::optional<uint64_t> read_number(const comp_unit& unit, uint64_t form, ByteReader& in) {
  switch (form) {
    // The form itself is the value and takes no bytes.
    case DW_FORM_flag_present: return 1;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1: return in.u8();
    case DW_FORM_data2:
    case DW_FORM_ref2: return in.u16();
    case DW_FORM_data4:
    case DW_FORM_ref4: return in.u32();
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8: return in.u64();
    case DW_FORM_sdata: return static_cast<uint64_t>(in.sleb128());
    case DW_FORM_udata:
    case DW_FORM_ref_udata: return in.uleb128();
    case DW_FORM_addr: return in.little_endian(unit.address_size);
    case DW_FORM_ref_addr:
      // Version 2 gave these references the size of an address; later versions give them the size
      // of an offset.
      return in.little_endian(unit.version == 2 ? unit.address_size : unit.offset_size);
    case DW_FORM_sec_offset:
    case DW_FORM_ref_alt: return in.little_endian(unit.offset_size);
    default: return std::nullopt;
  }
}

std::optional<std::string_view> read_string(const comp_unit& unit, uint64_t form, ByteReader& in) {
  const auto offset = [&] { return in.little_endian(unit.offset_size); };
  switch (form) {
    case DW_FORM_string: return in.c_string();
    case DW_FORM_strp: return string_at(unit.owner, section_id::str, offset());
    case DW_FORM_line_strp: return string_at(unit.owner, section_id::line_str, offset());
    // The offset is consumed even when there is no alternate file, which keeps the reader in step
    // for the next attribute.
    case DW_FORM_strp_alt: return string_at(alternate_of(*unit.owner), section_id::str, offset());
    default: return std::nullopt;
  }
}

std::optional<Bytes> read_block(uint64_t form, ByteReader& in) {
  switch (form) {
    case DW_FORM_block1: return in.bytes(in.u8());
    case DW_FORM_block2: return in.bytes(in.u16());
    case DW_FORM_block4: return in.bytes(in.u32());
    case DW_FORM_block:
    case DW_FORM_exprloc: return in.bytes(in.uleb128());
    case DW_FORM_data16: return in.bytes(16);
    default: return std::nullopt;
  }
}

// Appends the ranges of one list to a vector. It reads through its own copy of the reader, and its
// base address starts as the unit's and changes with the list's base entries.
class RangeListReader {
 public:
  RangeListReader(const comp_unit& unit, ByteReader in, std::vector<address_range>& ranges)
      : unit_(unit), in_(in), base_(unit.base_address), ranges_(ranges) {}

  bool read_rangelist() {
    // A cut-off entry ends the list like a proper end, and the ranges before it are kept. Only a
    // spent allowance makes the result false.
    while (unit_.version >= 5 ? read_tagged_entry() : read_pair()) {
      if (!unit_.owner->sections.spend(steps_per_range)) return false;
    }
    return true;
  }

 private:
  // Addresses are cut to 32 bits, so an 8-byte value of all ones equals the mark in read_pair too.
  qiv_vma address() { return static_cast<qiv_vma>(in_.little_endian(unit_.address_size)); }
  qiv_vma number() { return static_cast<qiv_vma>(in_.uleb128()); }

  bool arange_add(qiv_vma low, qiv_vma high) {
    if (!in_.ok()) return false;
    // A range that starts where the last one ended extends it: 10 to 20 and then 20 to 30 become
    // 10 to 30. An empty or reversed range is skipped without ending the list.
    if (!ranges_.empty() && ranges_.back().high == low && low < high) {
      ranges_.back().high = high;
    } else if (low < high) {
      ranges_.push_back({low, high});
    }
    return true;
  }

  // These two return false at the end of the list.
  bool read_pair() {
    constexpr qiv_vma new_base = 0xffffffff;
    const qiv_vma first = address();
    const qiv_vma second = address();
    if (first == 0 && second == 0) return false;
    // The mark in the first place alone makes the second value the new base. Any other pair is
    // relative to the base: with base 0x1000, the pair 0x10 and 0x20 gives 0x1010 to 0x1020.
    if (first != new_base || second == new_base) return arange_add(base_ + first, base_ + second);
    base_ = second;
    return true;
  }

  bool read_tagged_entry() {
    const uint8_t kind = in_.u8();
    // The first operand is read in a statement of its own, because the order in which arguments
    // are evaluated is not fixed, and two reads in one call could swap.
    const qiv_vma first = kind == DW_RLE_offset_pair ? number() : address();
    switch (kind) {
      case DW_RLE_offset_pair: return arange_add(base_ + first, base_ + number());
      case DW_RLE_start_end: return arange_add(first, address());
      // The second operand is a length: 0x2000 and 0x40 give 0x2000 to 0x2040.
      case DW_RLE_start_length: return arange_add(first, first + number());
      case DW_RLE_base_address: base_ = first; return true;
      default: return false;
    }
  }

  const comp_unit& unit_;
  ByteReader in_;
  qiv_vma base_;
  std::vector<address_range>& ranges_;
};

}  // namespace

// Gives the length and the size of the offsets in what follows, 4 or 8. The mark 0xffffffff
// announces a length of 8 bytes.
initial_length read_initial_length(ByteReader& in) {
  constexpr uint32_t wide_mark = 0xffffffff;
  const uint32_t first = in.u32();
  if (first == wide_mark) return {in.u64(), 8};
  // An older 64-bit form, whose length is one big word with the upper half first.
  if (first == 0) return {in.u32(), 8};
  return {first, 4};
}

std::optional<attribute> read_attribute_value(const comp_unit& unit, const attribute_spec& spec,
                                              ByteReader& in) {
  attribute value{.name = spec.name, .form = spec.form};
  while (value.form == DW_FORM_indirect && !in.at_end()) value.form = in.uleb128();

  if (value.form == DW_FORM_implicit_const) {
    // The constant is in the abbreviation only if that names the form directly. When the form came
    // through DW_FORM_indirect, the constant follows in the data.
    const bool is_in_abbrev = spec.form == DW_FORM_implicit_const;
    // From here on the value looks like any signed number, so users need not know the implicit
    // form.
    value.form = DW_FORM_sdata;
    value.number = static_cast<uint64_t>(is_in_abbrev ? spec.implicit_constant : in.sleb128());
  } else if (in.at_end() && value.form != DW_FORM_flag_present) {
    // An implicit constant and a present flag may need no bytes, so they are valid at the very end
    // of the data; other forms are not.
    return corrupt("DWARF error: info pointer extends beyond end of attributes");
  } else if (const auto number = read_number(unit, value.form, in)) {
    value.number = *number;
  } else if (const auto text = read_string(unit, value.form, in)) {
    value.is_string = true;
    value.text = *text;
  } else if (const auto block = read_block(value.form, in)) {
    value.block = *block;
  } else {
    // The length of an unknown form is unknown as well, so the attributes after it cannot be
    // found.
    return corrupt("DWARF error: invalid or unhandled FORM value: %#x", value.form);
  }
  return value;
}

// The cost is charged before any value is read. After a failure, `visit` has already seen the
// attributes that came before it.
bool read_attributes(const comp_unit& unit, const abbreviation& form, ByteReader& in,
                     util::FunctionRef<void(const attribute&)> visit) {
  if (!unit.owner->sections.spend(form.attributes.size())) return false;
  for (const attribute_spec& spec : form.attributes) {
    const auto value = read_attribute_value(unit, spec, in);
    if (!value) return false;
    visit(*value);
  }
  return true;
}

void code_extent::note(const attribute& value) {
  switch (value.name) {
    case DW_AT_low_pc: low = static_cast<qiv_vma>(value.number); break;
    case DW_AT_ranges: range_list = value.number; break;
    case DW_AT_high_pc:
      high = static_cast<qiv_vma>(value.number);
      // Any form but an address makes the value a length. It is only noted here, since
      // DW_AT_low_pc may come later; append_ranges does the sum.
      high_is_size = value.form != DW_FORM_addr;
      break;
    default: break;
  }
}

bool code_extent::append_ranges(const comp_unit& unit, std::vector<address_range>& ranges) const {
  // With low 0x400 and a length of 0x30 the range is 0x400 to 0x430. A low address alone adds
  // nothing.
  if (high) ranges.push_back({low, *high + (high_is_size ? low : 0)});
  if (!range_list) return true;
  // Version 5 moved the lists to another section and tagged their entries, so this choice must
  // agree with the one in read_rangelist.
  const section_id id = unit.version >= 5 ? section_id::rnglists : section_id::ranges;
  const auto in = unit.owner->sections.read_section(id, *range_list);
  return in && RangeListReader{unit, *in, ranges}.read_rangelist();
}

}  // namespace qiv::dwarf
