// Some compilers leave out the 0 that ends a table, so a number that comes again ends it too: it
// belongs to the next one.

#include "object-library/debug/dwarf/abbreviations.h"

#include "object-library/debug/dwarf_constants.h"

namespace qiv::dwarf {
namespace {

// Reads a table of abbreviations into a map by number. For each number read_abbrevs has
// read_abbreviation consume the declaration behind it, up to the pair that closes its attributes,
// and find_abbrev looks the results up. An unreadable section or a spent allowance gives no table.
abbreviation read_abbreviation(util::ByteReader& in) {
  abbreviation result;
  result.tag = in.uleb128();
  result.has_children = in.u8() != DW_CHILDREN_no;
  for (;;) {
    attribute_spec spec;
    spec.name = in.uleb128();
    spec.form = in.uleb128();
    if (spec.form == DW_FORM_implicit_const) spec.implicit_constant = in.sleb128();
    // Tested only after the form is read, so that the closing pair is consumed whole and the next
    // number is read from its proper place.
    if (spec.name == 0) return result;
    result.attributes.push_back(spec);
  }
}

}  // namespace

std::optional<abbrev_table> read_abbrevs(DebugSections& sections, uint64_t offset) {
  constexpr uint64_t steps_to_keep_a_byte = 16;
  auto in = sections.read_section(section_id::abbrev, offset);
  if (!in) return std::nullopt;
  abbrev_table table;
  for (uint64_t number = in->uleb128(); number != 0 && !table.contains(number);
       number = in->uleb128()) {
    const size_t start = in->position();
    table[number] = read_abbreviation(*in);
    // Charged by the bytes consumed: a declaration of 10 bytes costs 160 steps.
    if (!sections.spend((in->position() - start) * steps_to_keep_a_byte)) return std::nullopt;
  }
  return table;
}

const abbreviation* find_abbrev(const abbrev_table& table, uint64_t number) {
  const auto found = table.find(number);
  if (found == table.end()) return corrupt("DWARF error: could not find abbrev number %u", number);
  return &found->second;
}

}  // namespace qiv::dwarf
