// New sections, and the index of sections by number.

#include "object-library/formats/coff/sections.h"

#include "object-library/formats/coff/private_data.h"

namespace qiv {
namespace {

// Gives a new section its starting alignment and native symbol entries, and keeps a vector for
// each file in which a section's number is its index. Numbering writes both that vector and the
// section's `target_index`, so a section can be found by number only once it has been numbered.
constexpr size_t section_symbol_entry_count = 2;

uint32_t initial_alignment_power(const qiv_coff_backend& backend, std::string_view name) {
  const uint32_t default_power = backend.default_section_alignment_power;
  // The first match decides, so `.stabstr` must stand before the prefix `.stab`: with a default of
  // 4 it gets power 0, where `.stab` would give it 2.
  for (const coff_alignment_rule& rule : backend.alignment_rules) {
    if (rule.is_prefix ? name.starts_with(rule.name) : name == rule.name) {
      return default_power >= rule.minimum_default_power ? rule.power : default_power;
    }
  }
  return default_power;
}

}  // namespace

bool coff_new_section_hook(qiv_file& file, qiv_section& section) {
  section.alignment_power = initial_alignment_power(coff_backend(file), section.name);
  // The generic hook must run first and succeed, since `section.symbol` is dereferenced right
  // after it.
  return _qiv_generic_new_section_hook(file, section) &&
         coff_make_native_entries(file, static_cast<qiv_coff_symbol&>(*section.symbol),
                                  {.storage_class = coff_storage_class::static_},
                                  section_symbol_entry_count);
}

void coff_number_section(qiv_section& section, int32_t number) {
  std::vector<qiv_section*>& index = coff_data(*section.owner).sections_by_number;
  const auto place = static_cast<size_t>(number);
  // Numbers may come in any order: giving 5 in an empty index makes six slots, of which 0 to 4
  // stay null.
  if (place >= index.size()) index.resize(place + 1);
  index[place] = &section;
  section.target_index = number;
}

std::optional<int32_t> coff_section_number(const qiv_section& section) {
  const std::vector<qiv_section*>& index = coff_data(*section.owner).sections_by_number;
  const auto place = static_cast<size_t>(section.target_index);
  // The slot must point back to this very section, since `target_index` alone does not show that
  // it was numbered here.
  if (section.target_index <= 0 || place >= index.size() || index[place] != &section) {
    return std::nullopt;
  }
  return section.target_index;
}

int32_t coff_next_section_number(const qiv_file& file) {
  return static_cast<int32_t>(coff_data(file).sections_by_number.size());
}

qiv_section& coff_section_from_target_index(const qiv_file& file, int32_t number) {
  if (number == coff_absolute_section_number || number == coff_debug_section_number) {
    return qiv_absolute_section;
  }
  if (number <= 0 || number >= coff_next_section_number(file)) return qiv_undefined_section;
  qiv_section* section = coff_data(file).sections_by_number[static_cast<size_t>(number)];
  // A null slot is a gap left by numbering.
  return section != nullptr ? *section : qiv_undefined_section;
}

qiv_section& coff_symbol_section(const qiv_section& neighbour, const coff_symbol_entry& symbol) {
  return coff_section_from_target_index(*neighbour.owner, symbol.section_number);
}

}  // namespace qiv
