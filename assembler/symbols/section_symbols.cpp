#include "assembler/symbols/section_symbols.h"

#include <string_view>

#include "assembler/fragments/subsection.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/symbols/symbol_table.h"
#include "object-library/core/symbol.h"

namespace kel {
namespace {

using qiv::qiv_section;

// A reference to the section's name means the section. A label of that name can stand for the
// section only if it is local and lies at the start, which is known once addresses are.
bool can_stand_for(symbol& sym, const qiv_section* section) {
  if (!symbol_is_constant(sym) || S_IS_WEAK(sym)) return false;
  if (!S_IS_DEFINED(sym)) return true;
  return S_GET_SEGMENT(sym) == section && !S_IS_EXTERNAL(sym) && symbol_values_final &&
         S_GET_VALUE(sym) == 0;
}

symbol& choose_section_symbol(qiv_section* section) {
  const std::string_view name = section->symbol->name;
  if (listed_symbols.frozen) return symbol_make_record(name, section, &zero_address_frag, 0);

  symbol* namesake = symbol_find_name(name);
  if (namesake == nullptr || !can_stand_for(*namesake, section)) {
    return symbol_create_listed(name, section, &zero_address_frag, 0);
  }
  if (!S_IS_DEFINED(*namesake)) {
    S_SET_SEGMENT(*namesake, section);
    symbol_set_frag(*namesake, &zero_address_frag);
    S_SET_VALUE(*namesake, 0);
  }
  return *namesake;
}

}  // namespace

symbol& section_symbol(qiv_section* section) {
  section_info* info = section_info_of(section);
  kel_check(info != nullptr);
  if (info->sym != nullptr) return *info->sym;

  symbol& sym = choose_section_symbol(section);
  S_CLEAR_EXTERNAL(sym);
  if (section->owner != nullptr) {
    symbol_set_library_symbol(sym, *section->symbol);
  } else {
    symbol_library_symbol(sym).flags.set(qiv::QIV_SYMBOL_SECTION);
  }
  info->sym = &sym;
  return sym;
}

}  // namespace kel
