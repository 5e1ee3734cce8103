#include "assembler/config/coff/weak_symbols.h"

#include <optional>
#include <string_view>

#include "assembler/config/coff/native_symbols.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {
namespace {

using qiv::coff_storage_class;

constexpr std::string_view alternate_prefix = ".weak.";

// How the linker looks for a definition; this way takes no member from a library for it.
constexpr uint32_t search_no_library = 1;

struct {
  std::optional<std::string_view> alternate_suffix;
} state;

bool is_defined_here(const symbol& sym) {
  return S_IS_EXTERNAL(sym) && !S_GET_NAME(sym).starts_with('.') && S_IS_DEFINED(sym) &&
         !S_IS_COMMON(sym) && section_is_normal(S_GET_SEGMENT(sym));
}

// Two objects may define the same weak symbol, so the alternate's name ends in one that only this
// object defines: the first external symbol in one of its sections. An absolute one, such as the
// marker that compilers put first, is the same in every object. Without any, the first name made
// global serves.
std::string_view alternate_suffix() {
  if (state.alternate_suffix) return *state.alternate_suffix;
  state.alternate_suffix = first_external_name();
  for (const symbol* sym = listed_symbols.first; sym != nullptr; sym = symbol_next(*sym)) {
    if (!symbol_is_mini(*sym) && is_defined_here(*sym)) {
      state.alternate_suffix = S_GET_NAME(*sym);
      break;
    }
  }
  return *state.alternate_suffix;
}

symbol& alternate_of(const symbol& weak) {
  return symbol_find_or_create(util::format("%s%s", alternate_prefix, S_GET_NAME(weak)));
}

void make_weak_external(symbol& weak, symbol& fallback) {
  coff_set_storage_class(weak, coff_storage_class::weak_external);
  coff_add_aux(weak).set(qiv::coff_aux::function_size, search_no_library);
  coff_set_aux_tag_symbol(weak, fallback);
}

// The fallback must be in the object, though the writer may have passed it over as a local name.
void fall_back_on(symbol& weak, symbol& target) {
  symbol_mark_reloc_use(target);
  if (!symbol_is_listed(target)) symbol_append(target, listed_symbols.last);
  make_weak_external(weak, target);
}

void hand_over_definition(symbol& weak, symbol& alternate) {
  if (S_IS_DEFINED(weak)) {
    symbol_set_value_expr(alternate, symbol_value_expression(weak));
    symbol_set_frag(alternate, symbol_frag(weak));
    S_SET_SEGMENT(alternate, S_GET_SEGMENT(weak));
  } else {
    S_SET_SEGMENT(alternate, absolute_section);
    S_SET_VALUE(alternate, 0);
  }

  // The alternate is global, and other objects may have one for the same weak symbol.
  S_SET_NAME(alternate, util::format("%s.%s", S_GET_NAME(alternate), alternate_suffix()));
  coff_set_storage_class(alternate, coff_storage_class::external);

  // The writer may have passed the weak symbol already, and given the library its value.
  S_SET_VALUE(weak, 0);
  S_SET_SEGMENT(weak, undefined_section);
  symbol_library_symbol(weak).value = 0;
}

}  // namespace

void coff_set_weak(symbol& sym) {
  symbol& alternate = alternate_of(sym);
  S_SET_EXTERNAL(alternate);
  coff_set_storage_class(alternate, coff_storage_class::weak_external);
  make_weak_external(sym, alternate);
}

void coff_clear_weak(symbol& sym) {
  coff_set_storage_class(sym, coff_storage_class::none);
  coff_aux_of(sym).set(qiv::coff_aux::function_size, 0);
  S_CLEAR_EXTERNAL(alternate_of(sym));
}

void s_coff_weak(int) {
  do {
    const std::string_view name = expr_get_symbol_name();
    if (name.empty()) {
      kel_warn("badly formed .weak directive ignored");
      skip_rest_of_statement();
      return;
    }
    S_SET_WEAK(symbol_find_or_create(name));
  } while (accept_comma());
  require_end_of_statement();
}

bool is_weak_alternate(symbol& sym) {
  return coff_get_storage_class(sym) == coff_storage_class::weak_external && !S_IS_WEAK(sym) &&
         S_GET_NAME(sym).starts_with(alternate_prefix);
}

bool settle_weak_alternate(symbol& alternate) {
  symbol* weak = symbol_find_exact(S_GET_NAME(alternate).substr(alternate_prefix.size()), true);
  if (weak == nullptr || coff_entry_view(*weak).aux_count != 1 || symbol_is_section_symbol(*weak)) {
    kel_error("can't resolve value for symbol `%s'", S_GET_NAME(alternate));
  } else if (S_IS_WEAK(*weak) && symbol_is_equated(*weak)) {
    fall_back_on(*weak, *symbol_value_expression(*weak).add_symbol);
  } else if (S_IS_WEAK(*weak)) {
    make_weak_external(*weak, alternate);
    hand_over_definition(*weak, alternate);
    return true;
  }
  S_CLEAR_EXTERNAL(alternate);
  return false;
}

}  // namespace kel
