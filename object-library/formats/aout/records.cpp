// Codes the records of an a.out file, and relates the symbol types to the sections.

#include "object-library/formats/aout/records.h"

namespace qiv {
namespace {

using exec_field = uint32_t aout_internal_exec::*;

// The order is that of the eight words in the file, 8 * 4 = 32 bytes. Both swap functions walk
// this list, so reading and writing stay in step. The header offset is left out because the file
// does not store it.
constexpr exec_field header_fields[] = {&aout_internal_exec::info,   &aout_internal_exec::text,
                                        &aout_internal_exec::data,   &aout_internal_exec::bss,
                                        &aout_internal_exec::syms,   &aout_internal_exec::entry,
                                        &aout_internal_exec::trsize, &aout_internal_exec::drsize};

struct type_family {
  uint8_t plain, weak, set;
};

constexpr type_family type_families[] = {{N_ABS, N_WEAKA, N_SETA},
                                         {N_TEXT, N_WEAKT, N_SETT},
                                         {N_DATA, N_WEAKD, N_SETD},
                                         {N_BSS, N_WEAKB, N_SETB}};

// Masking with N_TYPE drops N_EXT and the stab bits, so 0x05 and 0x24 both give 0x04, N_TEXT. A
// type that matches no row, such as N_COMM or a weak one, counts as absolute.
const type_family& family_of(uint8_t type) {
  for (const type_family& family : type_families) {
    if (family.plain == (type & N_TYPE)) return family;
  }
  return type_families[0];
}

constexpr size_t index_size = 3;

// The last byte of a standard entry. The three high bits of the kind lie one place further up.
constexpr uint8_t std_pcrel = 0x01;
constexpr uint8_t std_extern = 0x08;
// Moved up by one place these make 0x70, which leaves 0x08 free for the external bit.
constexpr uint8_t high_kind_bits = aout_kind_baserel | aout_kind_jmptable | aout_kind_relative;

// The same byte of an extended entry.
constexpr uint8_t ext_extern = 0x01;
constexpr uint32_t ext_kind_shift = 3;
// The range covers the rows BASE10, BASE13 and BASE22 of the extended table.
constexpr uint8_t first_ext_base_kind = 14;
constexpr uint8_t last_ext_base_kind = 16;

}  // namespace

aout_internal_exec i386_aout_emx_32_swap_exec_header_in(const aout_exec_header& header) {
  aout_internal_exec exec;
  util::ByteReader in{header};
  for (const exec_field field : header_fields) exec.*field = in.u32();
  return exec;
}

aout_exec_header i386_aout_emx_32_swap_exec_header_out(const aout_internal_exec& exec) {
  aout_exec_header header{};
  util::ByteWriter out{header};
  for (const exec_field field : header_fields) out.u32(exec.*field);
  return header;
}

// Each part starts where the one before it ends; bss takes no room. With OMAGIC, a text of 0x100
// and data of 0x40, the data is at 0x120 and the text relocations at 0x160. For QMAGIC the text
// stays at 0, since its size counts the header.
aout_positions aout_positions_of(const aout_internal_exec& exec) {
  aout_positions at{};
  if (exec.magic() == ZMAGIC) {
    at.text = qiv_file_offset{exec.header_offset} + aout_disk_block_size;
  } else if (exec.magic() != QMAGIC) {
    at.text = aout_exec_header_size;
  }
  at.data = at.text + exec.text;
  at.text_relocs = at.data + exec.data;
  at.data_relocs = at.text_relocs + exec.trsize;
  at.symbols = at.data_relocs + exec.drsize;
  at.strings = at.symbols + exec.syms;
  return at;
}

uint8_t aout_weak_type(uint8_t type) {
  // Undefined is tested first, because family_of would take it for absolute.
  return (type & N_TYPE) == N_UNDF ? N_WEAKU : family_of(type).weak;
}

uint8_t aout_set_type(uint8_t type) { return family_of(type).set; }

uint8_t aout_external_nlist::section_type() const {
  // This must precede the masking below: 0x69 & N_TYPE is 0x08, which would pass for N_BSS.
  if (is_emx()) return N_ABS;
  if (is_either(N_SETV)) return N_DATA;
  for (const type_family& family : type_families) {
    // A weak type is compared whole, since its low bit is part of the number and not N_EXT: 0x0e
    // is N_WEAKA, 0x0f is N_WEAKT.
    if (type == family.weak || is_either(family.set)) return family.plain;
  }
  return family_of(type).plain;
}

aout_external_nlist aout_read_nlist(util::ByteReader in) {
  // Braces evaluate their items from left to right, which keeps the reads in file order.
  return {in.u32(), in.u8(), in.u8(), in.u16(), in.u32()};
}

std::array<uint8_t, aout_nlist_size> aout_encode_nlist(const aout_external_nlist& entry) {
  std::array<uint8_t, aout_nlist_size> bytes{};
  util::ByteWriter out{bytes};
  out.u32(entry.strx);
  out.u8(entry.type);
  out.u8(entry.other);
  out.u16(entry.desc);
  out.u32(entry.value);
  return bytes;
}

aout_reloc_entry aout_decode_reloc(Bytes bytes) {
  util::ByteReader in{bytes};
  aout_reloc_entry entry{in.u32(), static_cast<uint32_t>(in.little_endian(index_size))};
  const uint8_t bits = in.u8();
  if (bytes.size() == aout_ext_reloc_size) {
    entry.is_external = (bits & ext_extern) != 0;
    entry.kind = bits >> ext_kind_shift;
    entry.addend = in.u32();
  } else {
    entry.is_external = (bits & std_extern) != 0;
    // The mask drops the external bit, which the shift moves onto aout_kind_pcrel. So 0x0d gives
    // length 2, and its lowest bit adds 4: kind 6, external.
    entry.kind = (bits >> 1 & (aout_kind_length | high_kind_bits)) |
                 ((bits & std_pcrel) != 0 ? aout_kind_pcrel : 0);
  }
  return entry;
}

void aout_encode_reloc(const aout_reloc_entry& entry, MutableBytes bytes) {
  util::ByteWriter out{bytes};
  out.u32(entry.address);
  out.little_endian(index_size, entry.index);
  if (bytes.size() == aout_ext_reloc_size) {
    out.u8(entry.kind << ext_kind_shift | (entry.is_external ? ext_extern : 0));
    out.u32(entry.addend);
  } else {
    // The pc-relative bit is masked out before the shift, or it would land on the external bit.
    out.u8((entry.kind & (aout_kind_length | high_kind_bits)) << 1 |
           ((entry.kind & aout_kind_pcrel) != 0 ? std_pcrel : 0) |
           (entry.is_external ? std_extern : 0));
  }
}

bool aout_reloc_names_symbol(const aout_reloc_entry& entry, uint32_t entry_size) {
  if (entry.is_external) return true;
  return entry_size == aout_ext_reloc_size
             ? entry.kind >= first_ext_base_kind && entry.kind <= last_ext_base_kind
             : (entry.kind & aout_kind_baserel) != 0;
}

}  // namespace qiv
