// Symbol and auxiliary entries, to and from their bytes. A decoded auxiliary entry has the layout
// of the file, so coding it is a copy of as many bytes as its form uses.

#include "object-library/formats/coff/raw_tables.h"
#include "object-library/formats/coff/record_coding.h"
#include "object-library/formats/coff/sections.h"

namespace qiv {
namespace {

// Converts symbol table entries between bytes and structs in two layouts: PE's, with a 16-bit
// section number, and the big object's, with a 32-bit one. Templates shared by both handle the
// symbol entries, while an auxiliary entry is copied only as far as its form uses the slot. The
// owner decides that form, so a symbol has to be decoded before its auxiliary entries. Decoding a
// PE symbol can also change the file, by adding an empty section that the symbol names.
constexpr size_t section_form_size = coff_aux::comdat_selection.offset + 1;
constexpr size_t bigobj_section_form_size = coff_aux::associated_section_high.offset + 2;
constexpr size_t tag_index_size = sizeof(uint32_t);
// Comes to 8 bytes: the tag index in 0 to 3, and the way of searching in 4 to 7, where a function
// has its size.
constexpr size_t weak_external_form_size = coff_aux::function_size.offset + sizeof(uint32_t);

// What a big object writes in place of the way that a weak external finds its definition, for an
// entry of any other symbol.
constexpr uint32_t weak_search_no_library = 1;

template <typename SectionNumber>
coff_symbol_entry decode_symbol(util::ByteReader& in) {
  coff_symbol_entry symbol;
  util::ByteWriter{symbol.name}.bytes(in.bytes(symbol.name.size()));
  // A zero first byte means a string table offset. Storing it again clears the first four bytes,
  // all of which `has_inline_name` tests.
  if (symbol.name[0] == 0) symbol.set_name_offset(symbol.name_offset());
  symbol.value = in.u32();
  // The cast restores the sign: in a PE entry 0xFFFE becomes -2, the debug section number, and not
  // 65534.
  symbol.section_number = static_cast<SectionNumber>(in.little_endian(sizeof(SectionNumber)));
  symbol.type = in.u16();
  symbol.storage_class = static_cast<coff_storage_class>(in.u8());
  symbol.aux_count = in.u8();
  return symbol;
}

template <typename SectionNumber>
void encode_symbol(const coff_symbol_entry& symbol, util::ByteWriter& out) {
  out.bytes(symbol.name);
  out.u32(symbol.value);
  out.little_endian(sizeof(SectionNumber), static_cast<uint32_t>(symbol.section_number));
  out.u16(symbol.type);
  out.u8(static_cast<uint8_t>(symbol.storage_class));
  out.u8(symbol.aux_count);
}

// Takes the whole slot from the reader, so that the next entry is read from its own start. Bytes
// past `used` stay zero, which makes the high half of the associated section 0 for a PE section
// entry.
coff_aux_entry take_aux(size_t used, size_t entry_size, util::ByteReader& in) {
  coff_aux_entry aux;
  util::ByteWriter{aux.bytes}.bytes(in.take(entry_size).bytes(used));
  return aux;
}

// `used` may be at most `entry_size`, or the count of bytes to fill would wrap round.
void put_aux(const coff_aux_entry& aux, size_t used, size_t entry_size, util::ByteWriter& out) {
  out.bytes(Bytes{aux.bytes}.first(used));
  out.fill(entry_size - used);
}

size_t pe_aux_size_used(const coff_symbol_entry& owner) {
  return coff_aux_form_of(owner) == coff_aux_form::section ? section_form_size
                                                           : coff_symbol_entry_size;
}

bool is_weak_external(const coff_symbol_entry& symbol) {
  return symbol.storage_class == coff_storage_class::weak_external;
}

// Of the symbol form, a big object knows only the entry of a weak external: the symbol that it
// stands for, and the way that it searches for a definition.
size_t bigobj_aux_size_used(const coff_symbol_entry& owner) {
  switch (coff_aux_form_of(owner)) {
    case coff_aux_form::file: return coff_bigobj_symbol_entry_size;
    case coff_aux_form::section: return bigobj_section_form_size;
    case coff_aux_form::symbol: break;
  }
  // Only decoding gets here, as `coff_bigobj_encode_aux` builds the symbol form itself.
  return is_weak_external(owner) ? weak_external_form_size : tag_index_size;
}

qiv_section* make_empty_section(qiv_file& file, std::string_view name) {
  const std::optional<std::string_view> lasting_name = qiv_copy_string(file, name);
  if (!lasting_name) {
    _qiv_error_handler("%pB: out of memory creating name for empty section", file);
    return nullptr;
  }
  qiv_section* section = qiv_make_section_anyway_with_flags(
      file, *lasting_name,
      QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_DATA | QIV_SECTION_HAS_CONTENTS);
  if (section == nullptr) {
    _qiv_error_handler("%pB: unable to create fake empty section", file);
    return nullptr;
  }
  section->alignment_power = coff_backend(file).default_section_alignment_power;
  // Takes the number after the highest one given, and sets the `target_index` that
  // `pe_decode_symbol` then reads.
  coff_number_section(*section, coff_next_section_number(file));
  return section;
}

// Import libraries refer by such symbols to sections that only other members have.
const qiv_section* section_named_by(qiv_file& file, const coff_symbol_entry& symbol) {
  const std::optional<std::string_view> name = coff_get_symbol_name(file, symbol);
  if (!name) {
    _qiv_error_handler("%pB: unable to find name for empty section", file);
    return fail(qiv_error::invalid_target);
  }
  const qiv_section* section = qiv_get_section_by_name(file, *name);
  // A section found by name but with `target_index` 0 gives the symbol no number to refer to, so
  // an empty one is made for it as well.
  if (section != nullptr && section->target_index != 0) return section;
  return make_empty_section(file, *name);
}

}  // namespace

coff_symbol_entry pe_decode_symbol(qiv_file& file, util::ByteReader& in) {
  coff_symbol_entry symbol = decode_symbol<int16_t>(in);
  if (symbol.storage_class != coff_storage_class::section) return symbol;
  symbol.value = 0;
  if (symbol.section_number == coff_undefined_section_number) {
    const qiv_section* section = section_named_by(file, symbol);
    // On failure the symbol keeps its section class and its section number 0.
    if (section == nullptr) return symbol;
    symbol.section_number = section->target_index;
  }
  // The new class also decides how the auxiliary entries are read: with a null type, `static_`
  // selects the section form, where the section class would select the symbol form.
  symbol.storage_class = coff_storage_class::static_;
  return symbol;
}

void pe_encode_symbol(const coff_symbol_entry& symbol, util::ByteWriter& out) {
  encode_symbol<int16_t>(symbol, out);
}

coff_aux_entry pe_decode_aux(const coff_symbol_entry& owner, util::ByteReader& in) {
  return take_aux(pe_aux_size_used(owner), coff_symbol_entry_size, in);
}

void pe_encode_aux(const coff_symbol_entry& owner, const coff_aux_entry& aux,
                   util::ByteWriter& out) {
  put_aux(aux, pe_aux_size_used(owner), coff_symbol_entry_size, out);
}

coff_symbol_entry coff_bigobj_decode_symbol(qiv_file&, util::ByteReader& in) {
  return decode_symbol<int32_t>(in);
}

void coff_bigobj_encode_symbol(const coff_symbol_entry& symbol, util::ByteWriter& out) {
  encode_symbol<int32_t>(symbol, out);
}

coff_aux_entry coff_bigobj_decode_aux(const coff_symbol_entry& owner, util::ByteReader& in) {
  return take_aux(bigobj_aux_size_used(owner), coff_bigobj_symbol_entry_size, in);
}

void coff_bigobj_encode_aux(const coff_symbol_entry& owner, const coff_aux_entry& aux,
                            util::ByteWriter& out) {
  if (coff_aux_form_of(owner) != coff_aux_form::symbol) {
    return put_aux(aux, bigobj_aux_size_used(owner), coff_bigobj_symbol_entry_size, out);
  }
  coff_aux_entry weak_external;
  weak_external.set(coff_aux::tag_index, aux.get(coff_aux::tag_index));
  // For a function of size 0x40, bytes 4 to 7 thus hold 1 and not the size.
  weak_external.set(coff_aux::function_size, is_weak_external(owner)
                                                 ? aux.get(coff_aux::function_size)
                                                 : weak_search_no_library);
  // The remaining bytes are zero, so line pointers, end indices and dimensions are not carried
  // over.
  out.bytes(weak_external.bytes);
}

}  // namespace qiv
