#include "assembler/writer/output_symbols.h"

#include <algorithm>
#include <vector>

#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/notes.h"
#include "assembler/output_file.h"
#include "assembler/symbols/numbered_labels.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/symbols/symbol_table.h"
#include "object-library/core/file.h"
#include "object-library/core/symbol.h"
#include "object-library/core/target.h"

namespace kel {
namespace {

void check_label_is_defined(const symbol& sym) {
  if (S_IS_UNNAMED(sym) || S_IS_DEFINED(sym)) return;
  const std::string_view shown = local_label_display_name(S_GET_NAME(sym));
  if (shown != S_GET_NAME(sym)) kel_error("local label `%s' is not defined", shown);
}

void check_equate(symbol& sym) {
  const std::string_view name = S_GET_NAME(sym);
  if (S_IS_COMMON(sym) && name != temp_symbol_name && !S_IS_WEAKREFR(sym)) {
    kel_error("`%s' can't be equated to common symbol `%s'", name,
              S_GET_NAME(*symbol_value_expression(sym).add_symbol));
  }
  if (S_GET_SEGMENT(sym) == register_section && name != register_section->name) {
    kel_error("can't make global register symbol `%s'", name);
  }
}

bool is_written(symbol& sym) {
  if (symbol_is_mri_common(sym)) {
    if (S_IS_EXTERNAL(sym)) {
      kel_error("%s: global symbols not supported in common sections", S_GET_NAME(sym));
    }
    return false;
  }
  check_label_is_defined(sym);
  // Most labels were resolved for the fixups that name them, and would only be read again.
  if (!symbol_is_resolved(sym)) resolve_symbol_value(sym);

  // Relocations name the target of such an equate instead.
  if (symbol_is_equated_reloc(sym) || S_IS_WEAKREFR(sym)) {
    check_equate(sym);
    return false;
  }

  const bool unwanted = coff_frob_symbol(sym);
  if (S_IS_EXTERNAL(sym) || symbol_is_used_in_reloc(sym)) return true;
  return !unwanted && !S_IS_LOCAL(sym) && !S_IS_WEAKREFD(sym);
}

void store_value(symbol& sym) { symbol_library_symbol(sym).value = S_GET_VALUE(sym); }

// The four standard sections are shared by all files, so their symbols are left unmarked.
bool is_standard_section_symbol(const qiv::qiv_symbol& sym) {
  return sym.flags == qiv::QIV_SYMBOL_SECTION && sym.section->owner == nullptr &&
         sym.section->symbol == &sym;
}

}  // namespace

symbol& absolute_origin() {
  static symbol& origin =
      symbol_create_listed(absolute_section->name, absolute_section, &zero_address_frag, 0);
  return origin;
}

void select_output_symbols() {
  bool follows_warning = false;
  for (symbol* sym = listed_symbols.first; sym != nullptr; sym = symbol_next(*sym)) {
    if (std::exchange(follows_warning, false)) {
      store_value(*sym);
    } else if (!is_written(*sym)) {
      symbol_remove(*sym);
    } else {
      if (!symbol_is_resolved(*sym)) {
        kel_error("can't resolve value for symbol `%s'", S_GET_NAME(*sym));
        symbol_mark_resolved(*sym);
      }
      store_value(*sym);
      follows_warning = symbol_library_symbol(*sym).flags.has(qiv::QIV_SYMBOL_WARNING);
    }
  }
}

void set_symtab() {
  std::vector<qiv::qiv_symbol*> table;
  for (symbol* sym = listed_symbols.first; sym != nullptr; sym = symbol_next(*sym)) {
    qiv::qiv_symbol& entry = symbol_library_symbol(*sym);
    const bool is_section = symbol_is_section_symbol(*sym);
    if (is_section && !output_file->target->keep_unused_section_symbols &&
        !symbol_is_used_in_reloc(*sym)) {
      continue;
    }
    if (!is_standard_section_symbol(entry)) entry.flags.set(qiv::QIV_SYMBOL_KEEP);
    if (is_section) entry.flags.set(qiv::QIV_SYMBOL_SECTION_USED);
    symbol_mark_written(*sym);
    coff_symbol_written_hook(*sym);
    table.push_back(&entry);
  }
  const qiv::qiv_symbol_table kept = notes_new_array<qiv::qiv_symbol*>(table.size());
  std::copy(table.begin(), table.end(), kept.begin());
  kel_check(qiv::qiv_set_symtab(*output_file, kept));
  listed_symbols.frozen = true;
}

}  // namespace kel
