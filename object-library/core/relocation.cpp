// The relocation engine. All arithmetic wraps in 32 bits; overflow is judged from the bits that lie
// above a field, under the rule that its description names.

#include "object-library/core/relocation.h"

#include "object-library/core/target.h"
#include "utility-library/bytes.h"

namespace qiv {
namespace {

// Computes relocation values and adds them into the bytes of a section, with a reloc_howto
// deciding width, shift, masks and overflow rule. Look-ups and the reading of relocation tables
// are handed on to the file's target. qiv_install_relocation works a value out from symbol and
// sections, while _qiv_relocate_contents takes a finished one. Both merge it through
// with_value_added, so bits outside the destination mask survive. The first judges the value alone
// for overflow, the second its sum with the addend in the field.
constexpr uint32_t vma_bits = 32;

// The overflow rule stays at `dont`. The addend is not in place, so qiv_install_relocation puts
// the value in the record and leaves the contents alone.
constexpr reloc_howto constructor_howto{.name = "VRT32",
                                        .size_code = reloc_size_code::four_bytes,
                                        .bit_size = 32,
                                        .pc_relative_offset = true,
                                        .source_mask = 0xffffffff,
                                        .destination_mask = 0xffffffff};

// Shifting a 32-bit value by 32 is undefined in C++, so full width is answered apart. low_bits(8)
// is 0xff.
constexpr qiv_vma low_bits(uint32_t count) {
  return count >= vma_bits ? ~qiv_vma{0} : (qiv_vma{1} << count) - 1;
}

// The masks of an overflow check.
struct FieldRange {
  // The field joins the address mask so that one reaching past the address still counts. A signed
  // field gives its top bit to the sign mask: 8 bits yield 0xffffff80 when signed, 0xffffff00
  // otherwise.
  FieldRange(complain_overflow rule, uint32_t bit_size, uint32_t right_shift, uint32_t address_bits)
      : address_mask(low_bits(address_bits) | low_bits(bit_size) << right_shift),
        shifted_address_mask(address_mask >> right_shift),
        sign_mask(~(low_bits(bit_size) >> (rule == complain_overflow::as_signed ? 1 : 0))) {}

  // Whether the bits above the field are all clear or all set.
  bool is_sign_extended(qiv_vma shifted) const {
    const qiv_vma above = shifted & sign_mask;
    // The right shift brought in zeros, so "all set" reaches only as far as the shifted address
    // mask. With 24 signed bits and a shift of 2, -4 becomes 0x3fffffff; its upper part,
    // 0x3f800000, equals the masked address mask, and the value fits.
    return above == 0 || above == (shifted_address_mask & sign_mask);
  }

  qiv_vma address_mask;
  qiv_vma shifted_address_mask;
  qiv_vma sign_mask;
};

qiv_reloc_status status_for(bool overflows) {
  return overflows ? qiv_reloc_status::overflow : qiv_reloc_status::ok;
}

// Whether `value` plus the addend that `contents` hold overflows the field.
bool sum_overflows(const reloc_howto& howto, uint32_t address_bits, qiv_vma value,
                   qiv_vma contents) {
  if (howto.overflow_rule == complain_overflow::dont) return false;
  const FieldRange range{howto.overflow_rule, howto.bit_size, howto.right_shift, address_bits};
  const qiv_vma a = (value & range.address_mask) >> howto.right_shift;
  // Brings the addend to the scale of `a`, with the field's lowest bit at bit 0, so that the two
  // can be added.
  qiv_vma b = (contents & howto.source_mask & range.address_mask) >> howto.bit_position;
  if (howto.overflow_rule == complain_overflow::as_unsigned) {
    // The operands are tested along with the sum, since a sum that wraps can look small. With 8
    // bits, 0xf0 + 0x20 gives 0x110, and bit 8 reports the overflow.
    return ((a | b | ((a + b) & range.shifted_address_mask)) & range.sign_mask) != 0;
  }
  // Picks the top bit of the source mask, whose upper neighbour is clear: 0xff gives 0x80. The
  // next step sign-extends with it, so 0xfe becomes 0x7e - 0x80 = -2. A full 32-bit mask gives 0,
  // as nothing needs extending.
  const qiv_vma addend_sign = ((~howto.source_mask >> 1) & howto.source_mask) >> howto.bit_position;
  b = (b ^ addend_sign) - addend_sign;
  // Overflow shows in a bit where the operands agree and the sum differs. With 8 signed bits, 0x70
  // + 0x20 = 0x90 flips bit 7, which the sign mask covers.
  const qiv_vma sign_changes = ~(a ^ b) & (a ^ (a + b));
  return !range.is_sign_extended(a) ||
         (sign_changes & range.sign_mask & range.shifted_address_mask) != 0;
}

qiv_vma positioned(const reloc_howto& howto, qiv_vma value) {
  return value >> howto.right_shift << howto.bit_position;
}

// With both masks 0x00ffffff, contents 0xeb000002 and value 0x400 give 0xeb000402: the top byte
// stays, and a carry out of the field is dropped. A source mask of 0 makes this a plain
// replacement.
qiv_vma with_value_added(const reloc_howto& howto, qiv_vma contents, qiv_vma value) {
  return (contents & ~howto.destination_mask) |
         (((contents & howto.source_mask) + value) & howto.destination_mask);
}

// The width of a field that is about to be touched. Addresses have 32 bits, so no field has more.
uint32_t checked_field_bits(const reloc_howto& howto, Bytes field) {
  const uint32_t size = qiv_get_reloc_size(howto);
  // An eight-byte description, or a field shorter than its description says, aborts before a byte
  // is touched.
  if (size > sizeof(qiv_vma) || size > field.size()) _qiv_abort();
  return size * 8;
}

// A format without a byte order swaps words as big-endian, but three bytes as little-endian.
bool is_big_endian(const qiv_file& file, const reloc_howto& howto) {
  const qiv_endian order = file.target->byteorder;
  return howto.size_code == reloc_size_code::three_bytes ? order == qiv_endian::big
                                                         : order != qiv_endian::little;
}

// A section without an output section counts as placed at address 0.
qiv_vma output_address(const qiv_section& section) {
  return section.output_section != nullptr ? section.output_section->vma : 0;
}

// What a relocatable file says of the relocation's target, before the field is looked at.
qiv_vma relocatable_value(const qiv_reloc& reloc, const qiv_section& section) {
  const reloc_howto& howto = *reloc.howto;
  const qiv_symbol& symbol = **reloc.symbol_pointer;
  qiv_vma value = qiv_is_common(symbol.section) ? 0 : symbol.value;
  // Symbol and section are dereferenced here, so both must be set. A symbol value of 0x10, an
  // output offset of 0x100 and an addend of 4 give 0x114.
  value += symbol.section->output_offset + reloc.addend;
  if (howto.partial_in_place) value += output_address(*symbol.section);
  if (howto.pc_relative) {
    value -= output_address(section) + section.output_offset;
    if (howto.pc_relative_offset && howto.partial_in_place) value -= reloc.address;
  }
  return value;
}

// Adds the value into the field under the description's masks.
inline void add_to_field(const qiv_file& file, MutableBytes field, const reloc_howto& howto,
                         qiv_vma value) {
  // The value arrives already positioned. Arithmetic wraps, so adding the negated value subtracts:
  // 0x10 + 0xfffffffc is 0xc.
  if (howto.negate) value = -value;
  // Nearly every field is a little-endian word, which is worth a path without the general steps.
  if (howto.size_code == reloc_size_code::four_bytes && field.size() >= sizeof(qiv_vma) &&
      !is_big_endian(file, howto)) {
    const auto contents =
        static_cast<qiv_vma>(util::load_little_endian(field.data(), sizeof(qiv_vma)));
    util::store_little_endian(field.data(), sizeof(qiv_vma),
                              with_value_added(howto, contents, value));
    return;
  }
  // A four-byte field that is too short for the path above ends up here, where read_reloc aborts
  // on it.
  const qiv_vma contents = read_reloc(file, field, howto);
  write_reloc(file, with_value_added(howto, contents, value), field, howto);
}

}  // namespace

// Both masks stay 0, so adding through it writes back what was read. The size code is still the
// default, one byte.
constinit const reloc_howto qiv_unused_howto{.name = "unused"};

const reloc_howto* qiv_reloc_type_lookup(qiv_file& file, qiv_reloc_code code) {
  return file.target->_reloc_type_lookup(file, code);
}

const reloc_howto* qiv_reloc_name_lookup(qiv_file& file, std::string_view name) {
  return file.target->_reloc_name_lookup(file, name);
}

// Knows a single code, and only for 32-bit addresses; null means that there is no description.
const reloc_howto* qiv_default_reloc_type_lookup(qiv_file& file, qiv_reloc_code code) {
  return code == QIV_RELOC_CTOR && file.arch->address_bits == vma_bits ? &constructor_howto
                                                                       : nullptr;
}

qiv_count qiv_get_reloc_upper_bound(qiv_file& file, qiv_section& section) {
  if (file.format != qiv_format::object) return fail_count(qiv_error::invalid_operation);
  return file.target->_get_reloc_upper_bound(file, section);
}

qiv_count qiv_canonicalize_reloc(qiv_file& file, qiv_section& section, std::span<qiv_reloc*> relocs,
                                 qiv_symbol_table symbols) {
  if (file.format != qiv_format::object) return fail_count(qiv_error::invalid_operation);
  return file.target->_canonicalize_reloc(file, section, relocs, symbols);
}

std::optional<std::vector<qiv_reloc*>> qiv_read_relocs(qiv_file& file, qiv_section& section,
                                                       qiv_symbol_table symbols) {
  const qiv_count size = qiv_get_reloc_upper_bound(file, section);
  if (size < 0) return std::nullopt;
  // Tested before the vector allocates, so that an absurd size becomes an error result and not an
  // exception.
  if (static_cast<uint64_t>(size) >= qiv_allocation_limit) return fail(qiv_error::no_memory);
  // The bound counts bytes. With 8-byte pointers, 24 bytes make three slots: two relocations and
  // the closing null.
  std::vector<qiv_reloc*> relocs(static_cast<size_t>(size) / sizeof(qiv_reloc*));
  const qiv_count count = qiv_canonicalize_reloc(file, section, relocs, symbols);
  if (count < 0) return std::nullopt;
  // Cuts off the closing null and any slots left over from the upper bound.
  relocs.resize(static_cast<size_t>(count));
  return relocs;
}

void qiv_set_reloc(qiv_file& file, qiv_section& section, std::span<qiv_reloc*> relocs) {
  file.target->_set_reloc(file, section, relocs);
}

void _qiv_generic_set_reloc(qiv_file&, qiv_section& section, std::span<qiv_reloc*> relocs) {
  // The section keeps a bare pointer, so the caller's storage must stay in place for as long as
  // the section's relocations are used.
  section.out_relocs = relocs.data();
  section.reloc_count = static_cast<uint32_t>(relocs.size());
}

uint32_t qiv_get_reloc_size(const reloc_howto& howto) {
  // The enumerators are codes, not sizes: three_bytes has the value 5. A value outside the
  // enumeration falls through to the abort.
  switch (howto.size_code) {
    case reloc_size_code::no_field: return 0;
    case reloc_size_code::one_byte: return 1;
    case reloc_size_code::two_bytes: return 2;
    case reloc_size_code::three_bytes: return 3;
    case reloc_size_code::four_bytes: return 4;
    case reloc_size_code::eight_bytes: return 8;
  }
  _qiv_abort();
}

bool qiv_reloc_offset_in_range(const reloc_howto& howto, const qiv_file& file,
                               const qiv_section& section, qiv_size offset) {
  return util::range_fits(offset, qiv_get_reloc_size(howto), qiv_section_limit(file, section));
}

// Returns the whole field with no mask applied, so bits outside the addend are still in it.
qiv_vma read_reloc(const qiv_file& file, Bytes field, const reloc_howto& howto) {
  return static_cast<qiv_vma>(
      qiv_get_bits(field.data(), checked_field_bits(howto, field), is_big_endian(file, howto)));
}

// Replaces every byte of the field; the caller must have merged the bits that are to be kept.
void write_reloc(const qiv_file& file, qiv_vma value, MutableBytes field,
                 const reloc_howto& howto) {
  qiv_put_bits(value, field.data(), checked_field_bits(howto, field), is_big_endian(file, howto));
}

// Checks no overflow and does not shift: `value` must already stand at the field's bit position.
void apply_reloc(const qiv_file& file, MutableBytes field, const reloc_howto& howto,
                 qiv_vma value) {
  add_to_field(file, field, howto, value);
}

qiv_reloc_status qiv_check_overflow(complain_overflow rule, uint32_t bit_size, uint32_t right_shift,
                                    uint32_t address_bits, qiv_vma value) {
  if (rule == complain_overflow::dont) return qiv_reloc_status::ok;
  // Every value fits a field as wide as an address, whatever the rule.
  if (bit_size >= vma_bits && right_shift == 0) return qiv_reloc_status::ok;
  const FieldRange range{rule, bit_size, right_shift, address_bits};
  // Under 16 bits, as_signed takes -0x8000 to 0x7fff, bitfield -0x10000 to 0xffff, and as_unsigned
  // 0 to 0xffff.
  const qiv_vma shifted = (value & range.address_mask) >> right_shift;
  return status_for(rule == complain_overflow::as_unsigned ? (shifted & range.sign_mask) != 0
                                                           : !range.is_sign_extended(shifted));
}

qiv_reloc_status qiv_howto_check_overflow(complain_overflow rule, uint32_t bit_size,
                                          uint32_t right_shift, uint32_t address_bits,
                                          qiv_vma value) {
  // A size of 0 would make the sign mask all ones, and even the value 1 would overflow as
  // unsigned.
  if (bit_size == 0) return qiv_reloc_status::ok;
  return qiv_check_overflow(rule, bit_size, right_shift, address_bits, value);
}

qiv_reloc_status qiv_install_relocation(qiv_file& file, qiv_reloc& reloc, qiv_reloc_window data,
                                        qiv_section& section, std::string_view& message) {
  const reloc_howto& howto = *reloc.howto;
  qiv_symbol& symbol = **reloc.symbol_pointer;
  if (howto.special_function != nullptr) {
    // Passing the file as `output` tells the function that the relocation is not final.
    const auto status = howto.special_function(file, reloc, symbol, data, section, &file, message);
    if (status != qiv_reloc_status::proceed) return status;
  }
  // An absolute target does not move with a section, so only the field's address is rebased.
  if (qiv_is_absolute(symbol.section)) {
    reloc.address += section.output_offset;
    return qiv_reloc_status::ok;
  }
  const auto field = data.field(reloc.address, qiv_get_reloc_size(howto));
  // The window has to hold the field only when contents will be written; the section's limit
  // applies either way.
  if (!qiv_reloc_offset_in_range(howto, file, section, reloc.address) ||
      (howto.partial_in_place && !field)) {
    return qiv_reloc_status::out_of_range;
  }

  // Must come before the address and addend change below, since the value is computed from both.
  qiv_vma value = relocatable_value(reloc, section);
  reloc.address += section.output_offset;
  // In the COFF case a value of 0x114 with an addend of 4 adds 0x110 to the field and leaves the
  // addend 0. Otherwise the record takes the full 0x114.
  if (howto.partial_in_place && file.target->flavour == qiv_flavour::coff) {
    // The special function has put the addend into the field already.
    value -= std::exchange(reloc.addend, 0);
  } else {
    reloc.addend = value;
  }
  if (!howto.partial_in_place) return qiv_reloc_status::ok;

  add_to_field(file, *field, howto, positioned(howto, value));
  // Takes the value unshifted, because the check does its own shift.
  return qiv_howto_check_overflow(howto.overflow_rule, howto.bit_size, howto.right_shift,
                                  file.arch->address_bits, value);
}

qiv_reloc_status _qiv_relocate_contents(const reloc_howto& howto, const qiv_file& file,
                                        qiv_vma value, MutableBytes field) {
  // Negated before positioning, so that the field and the overflow check work from the same value.
  if (howto.negate) value = -value;
  const qiv_vma contents = read_reloc(file, field, howto);
  write_reloc(file, with_value_added(howto, contents, positioned(howto, value)), field, howto);
  // Uses the contents read before the write; the new ones already include the value, which would
  // count twice.
  return status_for(sum_overflows(howto, file.arch->address_bits, value, contents));
}

}  // namespace qiv
