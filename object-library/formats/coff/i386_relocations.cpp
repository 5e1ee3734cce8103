// The table of i386 relocations, indexed by their type numbers, and the look-ups into it.

#include "object-library/formats/coff/i386_relocations.h"

#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/link/link_hash_table.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

enum i386_reloc_type : uint8_t {
  dir32 = 6,
  rva32 = 7,           // relative to the image base
  section_index = 10,  // the number of the target's section, for a debugger
  secrel32 = 11,       // relative to the start of the target's section
  absolute8 = 15,
  absolute16 = 16,
  absolute32 = 17,
  disp8 = 18,
  disp16 = 19,
  disp32 = 20,
  type_count,
};

// For a final relocation, this undoes what the generic computation is about to get wrong: the field
// holds the addend already, and the processor counts a displacement from the end of its field.
qiv_vma field_adjustment(const qiv_reloc& reloc, const qiv_symbol& symbol, bool is_final) {
  if (!is_final || qiv_is_common(symbol.section)) return reloc.addend;
  const reloc_howto& howto = *reloc.howto;
  if (howto.pc_relative && howto.pc_relative_offset) return -qiv_get_reloc_size(howto);
  return symbol.flags.has(QIV_SYMBOL_WEAK) ? reloc.addend - symbol.value : -reloc.addend;
}

qiv_reloc_status coff_i386_reloc(qiv_file& file, qiv_reloc& reloc, qiv_symbol& symbol,
                                 qiv_reloc_window data, qiv_section& section, qiv_file* output,
                                 std::string_view&) {
  const reloc_howto& howto = *reloc.howto;
  qiv_vma adjustment = field_adjustment(reloc, symbol, output == nullptr);
  if (howto.type == rva32 && output != nullptr) adjustment -= pe_image_base(*output);
  if (adjustment == 0) return qiv_reloc_status::proceed;

  const std::optional<MutableBytes> field = data.field(reloc.address, qiv_get_reloc_size(howto));
  if (!field || !qiv_reloc_offset_in_range(howto, file, section, reloc.address)) {
    return qiv_reloc_status::out_of_range;
  }
  apply_reloc(file, *field, howto, adjustment);
  return qiv_reloc_status::proceed;
}

struct named_row {
  i386_reloc_type type;
  std::string_view name;
  uint8_t bits;
  bool pc_relative;
  std::optional<qiv_reloc_code> code;
};

constexpr named_row named_rows[] = {
    {dir32, "dir32", 32, false, QIV_RELOC_32},
    {rva32, "rva32", 32, false, QIV_RELOC_RVA},
    {secrel32, "secrel32", 32, false, QIV_RELOC_32_SECREL},
    {absolute8, "8", 8, false, QIV_RELOC_8},
    {absolute16, "16", 16, false, QIV_RELOC_16},
    {absolute32, "32", 32, false, std::nullopt},
    {disp8, "DISP8", 8, true, QIV_RELOC_8_PCREL},
    {disp16, "DISP16", 16, true, QIV_RELOC_16_PCREL},
    {disp32, "DISP32", 32, true, QIV_RELOC_32_PCREL},
};

constexpr reloc_howto howto_of(const named_row& row) {
  const uint32_t mask = UINT32_MAX >> (32 - row.bits);
  return {
      .type = row.type,
      .name = row.name,
      .size_code = row.bits == 8    ? reloc_size_code::one_byte
                   : row.bits == 16 ? reloc_size_code::two_bytes
                                    : reloc_size_code::four_bytes,
      .bit_size = row.bits,
      .overflow_rule = row.pc_relative ? complain_overflow::as_signed : complain_overflow::bitfield,
      .pc_relative = row.pc_relative,
      .partial_in_place = true,
      .pc_relative_offset = row.type != rva32,
      .source_mask = mask,
      .destination_mask = mask,
      .special_function = coff_i386_reloc,
  };
}

constexpr auto howto_table = [] {
  std::array<reloc_howto, type_count> table{};
  for (uint32_t type = 0; type < table.size(); ++type) table[type] = {.type = type};
  for (const named_row& row : named_rows) table[row.type] = howto_of(row);
  return table;
}();

// Only a link, which numbers the sections of its output, can fill such a field; the table's row
// stays empty for every other use, which leaves the field as it is.
constexpr reloc_howto section_index_howto{.type = section_index,
                                          .name = "secidx",
                                          .size_code = reloc_size_code::two_bytes,
                                          .bit_size = 16,
                                          .overflow_rule = complain_overflow::bitfield,
                                          .partial_in_place = true,
                                          .source_mask = 0xffff,
                                          .destination_mask = 0xffff};

// The output section that a section-relative relocation counts from; null when there is none.
const qiv_section* base_section(const qiv_section& input, const qiv_link_hash_entry* entry,
                                const coff_symbol_entry* symbol) {
  if (symbol == nullptr) return nullptr;
  if (entry != nullptr && entry->is_defined()) return entry->def_section->output_section;
  const qiv_section& section = coff_symbol_section(input, *symbol);
  return qiv_is_standard_section(&section) ? nullptr : section.output_section;
}

}  // namespace

const reloc_howto* coff_i386_howto(uint32_t type) {
  return type < howto_table.size() ? &howto_table[type] : nullptr;
}

const reloc_howto* coff_i386_reloc_type_lookup(qiv_file&, qiv_reloc_code code) {
  for (const named_row& row : named_rows) {
    if (row.code == code) return &howto_table[row.type];
  }
  return fail(qiv_error::bad_value);
}

bool coff_i386_is_own_howto(const reloc_howto& howto) {
  return &howto >= howto_table.begin() && &howto < howto_table.end();
}

const reloc_howto* coff_i386_howto_for(const qiv_file& file, const reloc_howto& howto) {
  if (coff_i386_is_own_howto(howto)) return &howto;
  // Another format's numbers mean something else, but a plain address or displacement, with its
  // addend in the field, means the same everywhere.
  const uint32_t size = qiv_get_reloc_size(howto);
  const bool is_plain = howto.partial_in_place && !howto.negate && howto.right_shift == 0 &&
                        howto.bit_position == 0 && howto.bit_size == 8 * size;
  std::optional<qiv_reloc_code> code;
  if (is_plain && size == 4) code = howto.pc_relative ? QIV_RELOC_32_PCREL : QIV_RELOC_32;
  if (is_plain && size == 2) code = howto.pc_relative ? QIV_RELOC_16_PCREL : QIV_RELOC_16;
  if (is_plain && size == 1) code = howto.pc_relative ? QIV_RELOC_8_PCREL : QIV_RELOC_8;
  for (const named_row& row : named_rows) {
    if (code && row.code == code) return &howto_table[row.type];
  }
  _qiv_error_handler("%pB: cannot represent relocation type %s", file, howto.name);
  return fail(qiv_error::bad_value);
}

const reloc_howto* coff_i386_reloc_name_lookup(qiv_file&, std::string_view name) {
  for (const named_row& row : named_rows) {
    if (util::equal_ignoring_case(row.name, name)) return &howto_table[row.type];
  }
  return nullptr;
}

std::optional<coff_link_howto> coff_i386_link_howto(qiv_section& input,
                                                    const coff_reloc_entry& reloc,
                                                    const qiv_link_hash_entry* entry,
                                                    const coff_symbol_entry* symbol) {
  const reloc_howto* howto = coff_i386_howto(reloc.type);
  if (howto == nullptr) return fail(qiv_error::bad_value);
  if (howto->type == section_index) {
    return coff_link_howto{.howto = &section_index_howto, .takes_section_number = true};
  }
  const bool is_defined =
      symbol != nullptr && symbol->section_number != coff_undefined_section_number;
  const bool is_common = symbol != nullptr && !is_defined && symbol->value != 0;
  qiv_assert(!is_common || entry != nullptr);

  qiv_vma addend = 0;
  if (howto->pc_relative) {
    // The linker adds the value of a defined symbol back.
    addend = input.vma - qiv_get_reloc_size(*howto) - (is_defined ? symbol->value : 0);
  } else if (howto->type == rva32) {
    const qiv_section* output = input.output_section;
    if (output != nullptr && output->owner != nullptr) addend -= pe_image_base(*output->owner);
  } else if (howto->type == secrel32) {
    const qiv_section* base = base_section(input, entry, symbol);
    if (base == nullptr) return fail(qiv_error::bad_value);
    addend -= base->vma;
  }
  return coff_link_howto{howto, addend};
}

bool coff_i386_needs_base_reloc(const reloc_howto& howto) {
  return !howto.pc_relative && howto.type != rva32 && howto.type != secrel32;
}

qiv_size dummy_reloc16_estimate(qiv_section&, qiv_reloc&, qiv_link_context&) { _qiv_abort(); }

void dummy_reloc16_extra_cases(qiv_section&, qiv_reloc&, qiv_link_context&) { _qiv_abort(); }

}  // namespace qiv
