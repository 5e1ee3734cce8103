#include "assembler/directives/symbol_names.h"

#include <cstdlib>
#include <string>

#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/notes.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/labels.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

// `input_position` is behind the opening quote. A name in the object ends at a NUL, so this does.
std::string_view read_quoted_symbol_name() {
  std::string name;
  while (const std::optional<char> c = string_next_char()) name += *c;
  if (std::mbstowcs(nullptr, name.c_str(), 0) == static_cast<size_t>(-1)) {
    kel_warn("symbol name not recognised in the current locale");
  }
  return notes_copy(name.c_str());
}

symbol& alias_target(symbol& alias) { return *symbol_value_expression(alias).add_symbol; }

// Reports it if the aliases that begin at `target` lead back to `alias`.
bool closes_weakref_loop(const symbol& alias, symbol& target) {
  symbol* link = &target;
  while (link != &alias && S_IS_WEAKREFR(*link)) link = &alias_target(*link);
  if (link != &alias) return false;

  std::string chain{S_GET_NAME(alias)};
  for (link = &target;; link = &alias_target(*link)) {
    chain.append(" => ").append(S_GET_NAME(*link));
    if (link == &alias) break;
  }
  kel_error("%s: would close weakref loop: %s", S_GET_NAME(alias), chain);
  return true;
}

// A target that is new stays weak for as long as only aliases refer to it.
symbol& find_weakref_target(std::string_view name) {
  if (symbol* known = symbol_find_folded(name, true)) return *known;
  if (symbol* targets_own = md_resolve_undefined_name(name)) return *targets_own;
  symbol& target = symbol_find_or_create(name);
  S_SET_WEAKREFD(target);
  return target;
}

}  // namespace

std::optional<std::string_view> read_symbol_name() {
  const std::string_view name =
      accept_char('"') ? read_quoted_symbol_name() : expr_get_symbol_name();
  if (name.empty()) {
    kel_error("expected symbol name");
    skip_rest_of_statement();
    return std::nullopt;
  }
  skip_blank();
  return name;
}

bool require_comma_after(std::string_view name) {
  if (accept_comma()) return true;
  kel_error("expected comma after \"%s\"", name);
  skip_rest_of_statement();
  return false;
}

symbol* claim_for_definition(symbol& sym) {
  if (!S_IS_DEFINED(sym) && !symbol_is_equated(sym)) return &sym;
  if (!S_IS_VOLATILE(sym)) {
    report_already_defined(S_GET_NAME(sym));
    skip_rest_of_statement();
    return nullptr;
  }
  symbol& successor = symbol_clone(sym, true);
  S_CLEAR_VOLATILE(successor);
  S_SET_SEGMENT(successor, undefined_section);
  S_SET_VALUE(successor, 0);
  symbol_set_frag(successor, &zero_address_frag);
  return &successor;
}

void s_globl(int) {
  const MriField field;
  do {
    const std::optional<std::string_view> name = read_symbol_name();
    if (!name) return;
    S_SET_EXTERNAL(symbol_find_or_create(*name));
  } while (accept_comma() && !at_statement_end());
  require_end_of_statement();
}

void s_weakref(int) {
  const std::optional<std::string_view> alias_name = read_symbol_name();
  if (!alias_name) return;
  symbol* alias = claim_for_definition(symbol_find_or_create(*alias_name));
  if (alias == nullptr || !require_comma_after(*alias_name)) return;
  const std::optional<std::string_view> target_name = read_symbol_name();
  if (!target_name) return;

  symbol& target = find_weakref_target(*target_name);
  if (closes_weakref_loop(*alias, target)) return skip_rest_of_statement();
  symbol_set_value_expr(*alias, symbol_expression(target));
  symbol_set_frag(*alias, &zero_address_frag);
  S_SET_WEAKREFR(*alias);
  require_end_of_statement();
}

}  // namespace kel
