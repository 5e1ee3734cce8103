// The bytes of an a.out file: a header, the text and data images, a table of relocations for each,
// the symbols, and their strings. The parts follow each other without gaps, so the sizes in the
// header give every position. All numbers are little-endian.

#pragma once

#include <array>

#include "object-library/core/types.h"
#include "object-library/debug/stab_constants.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"

namespace qiv {

inline constexpr uint32_t aout_exec_header_size = 32;
inline constexpr uint32_t aout_nlist_size = 12;
inline constexpr uint32_t aout_std_reloc_size = 8;
inline constexpr uint32_t aout_ext_reloc_size = 12;
inline constexpr uint32_t aout_string_length_size = 4;  // heads the strings, and counts itself
inline constexpr uint32_t aout_page_size = 4096;
inline constexpr uint32_t aout_disk_block_size = 1024;

enum aout_magic : uint16_t {
  OMAGIC = 0407,  // text and data are contiguous, and both writable
  NMAGIC = 0410,  // the data starts a new page
  ZMAGIC = 0413,  // paged in from the file
  QMAGIC = 0314,  // the same, with the header as the start of the text
};

struct aout_internal_exec {
  uint32_t info = 0;           // the magic number, a machine type and flags
  qiv_size header_offset = 0;  // not in the file
  qiv_size text = 0;
  qiv_size data = 0;
  qiv_size bss = 0;
  qiv_size syms = 0;
  qiv_vma entry = 0;
  qiv_size trsize = 0;
  qiv_size drsize = 0;

  aout_magic magic() const { return static_cast<aout_magic>(info & UINT16_MAX); }
  void set_magic(aout_magic magic) { info = (info & ~uint32_t{UINT16_MAX}) | magic; }
  bool is_dynamic() const { return info >> 31 != 0; }
};

using aout_exec_header = std::array<uint8_t, aout_exec_header_size>;

aout_internal_exec i386_aout_emx_32_swap_exec_header_in(const aout_exec_header& header);
aout_exec_header i386_aout_emx_32_swap_exec_header_out(const aout_internal_exec& exec);

struct aout_positions {
  qiv_file_offset text, data, text_relocs, data_relocs, symbols, strings;
};

aout_positions aout_positions_of(const aout_internal_exec& exec);

// Symbol types. Beside `N_UNDF`, most are even and take `N_EXT`; the weak ones stand alone.
inline constexpr uint8_t N_EXT = 0x01;
inline constexpr uint8_t N_ABS = 0x02;
inline constexpr uint8_t N_TEXT = 0x04;
inline constexpr uint8_t N_DATA = 0x06;
inline constexpr uint8_t N_BSS = 0x08;
inline constexpr uint8_t N_INDR = 0x0a;  // the next entry names the symbol that it stands for
inline constexpr uint8_t N_WEAKU = 0x0d;
inline constexpr uint8_t N_WEAKA = 0x0e;
inline constexpr uint8_t N_WEAKT = 0x0f;
inline constexpr uint8_t N_WEAKD = 0x10;
inline constexpr uint8_t N_WEAKB = 0x11;
inline constexpr uint8_t N_COMM = 0x12;
inline constexpr uint8_t N_SETA = 0x14;
inline constexpr uint8_t N_SETT = 0x16;
inline constexpr uint8_t N_SETD = 0x18;
inline constexpr uint8_t N_SETB = 0x1a;
inline constexpr uint8_t N_SETV = 0x1c;
inline constexpr uint8_t N_WARNING = 0x1e;  // its name is a warning about the next entry's symbol
inline constexpr uint8_t N_FN = 0x1f;
inline constexpr uint8_t N_EMX_LOWER_E = 0x68;
inline constexpr uint8_t N_EMX_UPPER_E = 0x6a;
inline constexpr uint8_t N_EMX_X = 0x6c;
inline constexpr uint8_t N_TYPE = 0x1e;
inline constexpr uint8_t N_STAB = 0xe0;

// The types of a weak symbol and of a set element in the section that `type` stands for.
uint8_t aout_weak_type(uint8_t type);
uint8_t aout_set_type(uint8_t type);

struct aout_external_nlist {
  uint32_t strx = 0;
  uint8_t type = 0;
  uint8_t other = 0;
  uint16_t desc = 0;
  qiv_vma value = 0;  // an address, not an offset in a section

  bool is_external() const { return (type & N_EXT) != 0; }
  bool is_either(uint8_t even_type) const { return (type & ~N_EXT) == even_type; }

  // Without `N_EXT`, the first two of them are stabs.
  bool is_emx() const {
    return type == (N_EMX_LOWER_E | N_EXT) || type == (N_EMX_UPPER_E | N_EXT) || is_either(N_EMX_X);
  }
  bool is_stab() const { return (type & N_STAB) != 0 && !is_emx(); }
  bool is_weak_definition() const { return type >= N_WEAKA && type <= N_WEAKB; }
  bool is_set_element() const { return type >= N_SETA && type <= (N_SETB | N_EXT); }
  bool starts_pair() const { return is_either(N_INDR) || type == N_WARNING; }

  // `N_TEXT`, `N_DATA` or `N_BSS` when the value is an address in that section; else `N_ABS`.
  uint8_t section_type() const;
};

aout_external_nlist aout_read_nlist(util::ByteReader in);
std::array<uint8_t, aout_nlist_size> aout_encode_nlist(const aout_external_nlist& entry);

// The kind of a standard relocation is its row in the table of descriptions, and is made of these.
inline constexpr uint8_t aout_kind_length = 0x03;  // the field has 2^length bytes
inline constexpr uint8_t aout_kind_pcrel = 0x04;
inline constexpr uint8_t aout_kind_baserel = 0x08;
inline constexpr uint8_t aout_kind_jmptable = 0x10;
inline constexpr uint8_t aout_kind_relative = 0x20;

inline constexpr uint32_t aout_highest_reloc_index = 0xffffff;

// A relocation in either of its two forms.
struct aout_reloc_entry {
  qiv_size address = 0;
  uint32_t index = 0;  // of a symbol, or else the type of a section
  bool is_external = false;
  uint8_t kind = 0;
  qiv_vma addend = 0;  // only the extended form has one
};

// The size tells the form.
aout_reloc_entry aout_decode_reloc(Bytes bytes);
void aout_encode_reloc(const aout_reloc_entry& entry, MutableBytes bytes);

// A base-relative kind names a symbol even when it is not external.
bool aout_reloc_names_symbol(const aout_reloc_entry& entry, uint32_t entry_size);

}  // namespace qiv
