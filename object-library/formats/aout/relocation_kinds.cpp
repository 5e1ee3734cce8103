// A kind is the number of its row. The emx rows are the standard ones with a special function,
// which keeps a relocation against a symbol out of the contents of a relocatable file.

#include "object-library/formats/aout/relocation_kinds.h"

#include <bit>

#include "object-library/formats/aout/private_data.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

using enum reloc_size_code;

// The highest kind is 40, so the table needs 41 rows, gaps included.
constexpr size_t standard_row_count = 41;
constexpr size_t baserel_row = 40;
constexpr uint32_t all_bits = 0xffffffff;

using standard_table = std::array<reloc_howto, standard_row_count>;

// The addend of the first eight kinds lies in the field.
constexpr reloc_howto row(uint32_t kind, std::string_view name, reloc_size_code size, uint8_t bits,
                          uint32_t mask) {
  // The kind alone decides whether the row is pc-relative. A displacement may be negative, so its
  // overflow is checked as signed.
  const bool is_relative = (kind & aout_kind_pcrel) != 0;
  return {.type = kind,
          .name = name,
          .size_code = size,
          .bit_size = bits,
          .overflow_rule = is_relative ? complain_overflow::as_signed : complain_overflow::bitfield,
          .pc_relative = is_relative,
          .partial_in_place = kind < aout_kind_baserel,
          .source_mask = mask,
          .destination_mask = mask};
}

// The rows are listed without the gaps and then stored at the index of their own kind. A gap keeps
// an empty name, and that is how the lookups tell that a kind does not exist.
constexpr standard_table standard_howtos = [] {
  constexpr reloc_howto rows[] = {
      row(0, "8", one_byte, 8, 0xff),
      row(1, "16", two_bytes, 16, 0xffff),
      row(2, "32", four_bytes, 32, all_bits),
      row(3, "64", eight_bytes, 64, 0xdeaddead),
      row(4, "DISP8", one_byte, 8, 0xff),
      row(5, "DISP16", two_bytes, 16, 0xffff),
      row(6, "DISP32", four_bytes, 32, all_bits),
      row(7, "DISP64", eight_bytes, 64, 0xfeedface),
      row(8, "GOT_REL", four_bytes, 0, 0),
      row(9, "BASE16", two_bytes, 16, all_bits),
      row(10, "BASE32", four_bytes, 32, all_bits),
      row(16, "JMP_TABLE", four_bytes, 0, 0),
      row(32, "RELATIVE", four_bytes, 0, 0),
      row(baserel_row, "BASEREL", four_bytes, 0, 0),
  };
  standard_table table;
  table.fill({.type = UINT32_MAX});
  for (const reloc_howto& howto : rows) table[howto.type] = howto;
  return table;
}();

// With an output file, a relocation against an ordinary symbol only moves with its section: at
// 0x10 in a section placed at 0x200 it goes to 0x210, and ok ends the work there. Section symbols
// proceed, as does an in-place kind with an addend, which has to reach the field because a
// standard entry cannot store it.
qiv_reloc_status aout_emx_reloc_special(qiv_file&, qiv_reloc& reloc, qiv_symbol& symbol,
                                        qiv_reloc_window, qiv_section& section, qiv_file* output,
                                        std::string_view&) {
  if (output == nullptr || symbol.flags.has(QIV_SYMBOL_SECTION) ||
      (reloc.howto->partial_in_place && reloc.addend != 0)) {
    return qiv_reloc_status::proceed;
  }
  reloc.address += section.output_offset;
  return qiv_reloc_status::ok;
}

// The layout is that of the standard table, so a kind indexes both. BASEREL, the last row, gets no
// special function.
constexpr standard_table emx_howtos = [] {
  standard_table table = standard_howtos;
  for (size_t i = 0; i < baserel_row; ++i) table[i].special_function = aout_emx_reloc_special;
  return table;
}();

// No processor of the library's has these, so they are only named.
constexpr std::string_view extended_names[] = {
    "8",        "16",       "32",       "DISP8",        "DISP16",       "DISP32",       "WDISP30",
    "WDISP22",  "HI22",     "22",       "13",           "LO10",         "SFA_BASE",     "SFA_OFF13",
    "BASE10",   "BASE13",   "BASE22",   "PC10",         "PC22",         "JMP_TBL",      "SEGOFF16",
    "GLOB_DAT", "JMP_SLOT", "RELATIVE", "R_SPARC_NONE", "R_SPARC_NONE", "R_SPARC_REV32"};

// The position of a name is its kind, so the order of the names matters. R_SPARC_NONE stands
// twice, and a lookup by name finds the first, 24.
constexpr auto extended_howtos = [] {
  std::array<reloc_howto, std::size(extended_names)> table;
  for (uint32_t i = 0; i < table.size(); ++i) table[i] = {.type = i, .name = extended_names[i]};
  return table;
}();

// A code leads to a name and not to a row, so each name here has to be spelled as in the table it
// is meant for.
struct code_name {
  qiv_reloc_code code;
  std::string_view name;
};

constexpr code_name standard_codes[] = {
    {QIV_RELOC_32, "32"},
    {QIV_RELOC_16, "16"},
    {QIV_RELOC_8, "8"},
    {QIV_RELOC_32_PCREL, "DISP32"},
    {QIV_RELOC_16_PCREL, "DISP16"},
    {QIV_RELOC_8_PCREL, "DISP8"},
    {QIV_RELOC_32_BASEREL, "BASE32"},
    {QIV_RELOC_16_BASEREL, "BASE16"},
};

// Two codes share BASE13, so the way back from the kind to the code is not unique.
constexpr code_name extended_codes[] = {
    {QIV_RELOC_8, "8"},
    {QIV_RELOC_16, "16"},
    {QIV_RELOC_32, "32"},
    {QIV_RELOC_32_PCREL_S2, "WDISP30"},
    {QIV_RELOC_SPARC_WDISP22, "WDISP22"},
    {QIV_RELOC_HI22, "HI22"},
    {QIV_RELOC_SPARC13, "13"},
    {QIV_RELOC_LO10, "LO10"},
    {QIV_RELOC_SPARC_GOT10, "BASE10"},
    {QIV_RELOC_SPARC_GOT13, "BASE13"},
    {QIV_RELOC_SPARC_BASE13, "BASE13"},
    {QIV_RELOC_SPARC_GOT22, "BASE22"},
    {QIV_RELOC_SPARC_PC10, "PC10"},
    {QIV_RELOC_SPARC_PC22, "PC22"},
    {QIV_RELOC_SPARC_WPLT30, "JMP_TBL"},
    {QIV_RELOC_SPARC_REV32, "R_SPARC_REV32"},
};

// The format is tested first because aout_data_of casts without a check. Whatever is not an object
// gets the standard table.
bool is_extended(const qiv_file& file) {
  return file.format == qiv_format::object &&
         aout_data_of(file).reloc_entry_size == aout_ext_reloc_size;
}

std::span<const reloc_howto> howtos_of(const qiv_file& file) {
  if (is_extended(file)) return extended_howtos;
  return standard_howtos;
}

}  // namespace

// Both tests are needed. Six bits of a standard entry can give a kind up to 63, beyond the table,
// while 11 lies inside it but is a gap.
const reloc_howto* aout_howto_of_kind(const qiv_file& file, uint32_t kind) {
  const std::span<const reloc_howto> howtos = howtos_of(file);
  return kind < howtos.size() && !howtos[kind].name.empty() ? &howtos[kind] : nullptr;
}

std::optional<uint8_t> aout_kind_of_howto(const qiv_file& file, const reloc_howto& howto) {
  if (is_extended(file)) return howto.type;
  const uint32_t size = qiv_get_reloc_size(howto);
  // The length bits hold an exponent, so a size of 3 cannot be expressed; 0 fails here too.
  if (!std::has_single_bit(size)) {
    _qiv_error_handler("%pB: unsupported AOUT relocation size: %d", file, size);
    return fail(qiv_error::bad_value);
  }
  // Another format's numbers mean something else.
  const reloc_howto* own = aout_howto_of_kind(file, howto.type);
  // Names are compared, not addresses, so that the emx rows, which are copies, also count as the
  // format's own.
  const bool is_own = own != nullptr && own->name == howto.name;
  // A foreign description is reduced to its size and pc-relativity: four bytes, pc-relative, gives
  // 2 | 4 = 6, DISP32, whatever its own number is.
  return is_own ? howto.type : std::countr_zero(size) | (howto.pc_relative ? aout_kind_pcrel : 0U);
}

const reloc_howto* aout_reloc_type_lookup_generic(qiv_file& file, qiv_reloc_code code) {
  // A constructor entry is a plain address. At any other address width the code stays as it is,
  // and no list has it.
  if (code == QIV_RELOC_CTOR && qiv_arch_bits_per_address(file) == 32) code = QIV_RELOC_32;
  std::span<const code_name> codes = standard_codes;
  if (is_extended(file)) codes = extended_codes;
  for (const code_name& known : codes) {
    if (known.code == code) return i386_aout_emx_32_reloc_name_lookup(file, known.name);
  }
  return nullptr;
}

const reloc_howto* i386_aout_emx_32_reloc_type_lookup(qiv_file& file, qiv_reloc_code code) {
  const reloc_howto* howto = aout_reloc_type_lookup_generic(file, code);
  // The row found is a standard one, so its type is also its index in the emx table. Extended rows
  // are returned unchanged, for their numbers mean other kinds.
  return howto == nullptr || is_extended(file) ? howto : &emx_howtos[howto->type];
}

const reloc_howto* i386_aout_emx_32_reloc_name_lookup(qiv_file& file, std::string_view name) {
  // The loop takes references because the address of the row is returned; the tables are static,
  // so it stays valid.
  for (const reloc_howto& howto : howtos_of(file)) {
    if (!howto.name.empty() && util::equal_ignoring_case(howto.name, name)) return &howto;
  }
  return nullptr;
}

}  // namespace qiv
